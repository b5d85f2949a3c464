#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// A fresh folder under the system's temporary folder, removed with all it
// holds at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    std::filesystem::path WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) const;
    // A file of `size` bytes that takes no disk space: all zeros.
    std::filesystem::path SparseFile(const std::string& name, std::uintmax_t size) const;

private:
    std::filesystem::path path_;
};
