#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with all it
// holds at the end: image files, received images, COM links.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // A file of `size` bytes that are not all alike, so a shifted or
    // truncated copy never equals it.
    std::filesystem::path MakeImage(const std::string& name, std::size_t size) const;

private:
    std::filesystem::path path_;
};

std::string FileContents(const std::filesystem::path& file);
