#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

// A file in the temporary folder that only this user may read, holding
// bytes this program made, removed when the object goes (also after a
// Ctrl-C, which ends the run normally).
class PrivateFile {
public:
    // Nothing, and the reason in `error`, when it cannot be made.
    static std::unique_ptr<PrivateFile> Create(std::span<const std::uint8_t> bytes, std::string& error);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // UTF-8, as every name the engine opens.
    const std::string& Path() const { return path_; }

private:
    // Only Create makes one: whatever it names is removed at the end.
    struct Key {
        explicit Key() = default;
    };

public:
    PrivateFile(Key, std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};
