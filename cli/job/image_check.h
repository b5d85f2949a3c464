#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download_outcome.h"

// What the image looks like before any port is opened, so that a bad one
// never wakes a device.
struct ImageCheck {
    std::optional<DownloadOutcome> failure;  // kCantOpenFile or kFileSize
    std::string reason;                      // in words, for standard error
    std::uint64_t size = 0;
};

// Opens, must be a regular file, 1 byte to 16 MiB - 1.
ImageCheck CheckImage(const std::string& path);

// The image's SHA-256 in hex, or empty when it cannot be read.
std::string ImageSha256(const std::string& path);
