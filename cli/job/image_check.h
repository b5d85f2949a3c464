#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download_outcome.h"
#include "image/image_format.h"
#include "os/private_file.h"

// What the image looks like before any port is opened, so that a bad one
// never wakes a device.
struct ImageCheck {
    std::optional<DownloadOutcome> failure;  // kCantOpenFile or kFileSize
    std::string reason;                      // in words, for standard error
    std::uint64_t size = 0;                  // bytes the device gets
    ImageFormat format = ImageFormat::kBinary;
    std::uint64_t base = 0;  // the lowest address loaded; 0 for binary
    // The file the engine sends: the image itself, or the converted copy.
    std::string sendPath;
    // Keeps the converted copy for as long as any check refers to it.
    std::shared_ptr<const PrivateFile> copy;
};

// Opens the image and recognises its format by its content. Binary is sent
// as it is: it must be a regular file of 1 byte to 16 MiB - 1. Intel HEX,
// S-records and ELF become a private binary copy, which must have that size;
// a malformed one is refused with the line at fault.
ImageCheck CheckImage(const std::string& path);

// The copy another process made; checked as a binary image, never converted
// again (its bytes may look like anything).
ImageCheck CheckConvertedImage(const ConvertedImage& converted);

// "firmware.hex: Intel HEX, 0x08008000–0x0800A70F, 10000 bytes" for a
// converted image of that name.
std::string ConversionLine(const std::string& name, const ImageCheck& check);

// The SHA-256 in hex of the file at `path` (the bytes sent when given the
// check's sendPath), or empty when it cannot be read.
std::string ImageSha256(const std::string& path);
