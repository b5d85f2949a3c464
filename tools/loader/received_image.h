#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

// Where the device stores the image it receives, written as the chunks
// arrive and never held whole.
class ReceivedImage {
public:
    // Creates the file, or empties it. False when it cannot be written.
    bool Create(const std::filesystem::path& path);
    // Appends bytes. False on a write error.
    bool Append(std::span<const std::uint8_t> bytes);
    // Flushes and closes. False when the last bytes could not be written.
    bool Close();

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};
