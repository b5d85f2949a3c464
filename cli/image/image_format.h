#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/image_data.h"

// The forms an image comes in. Only the content says which: a name ending
// in .hex says nothing a file's first bytes do not.
enum class ImageFormat { kBinary, kIntelHex, kSrecord, kElf };

// The name in JSON and between processes: "binary", "ihex", "srec", "elf".
std::string_view FormatName(ImageFormat format);
std::optional<ImageFormat> FormatNamed(std::string_view name);
// For people: "binary", "Intel HEX", "S-record", "ELF".
std::string_view FormatTitle(ImageFormat format);

// An image another process has converted already: the copy to send, and
// what it was made from.
struct ConvertedImage {
    ImageFormat format = ImageFormat::kBinary;
    std::uint64_t base = 0;
    std::string path;
};

// "ihex:134250496:/tmp/pelmora-image-Ab12Cd", as it passes to a child
// process, and back; nothing when the text is not one.
std::string ConvertedText(const ConvertedImage& converted);
std::optional<ConvertedImage> ConvertedFromText(std::string_view text);

// How many bytes of a file's start RecogniseImage looks at.
inline constexpr std::size_t kRecogniseBytes = 4096;

// The format of a file that starts with `start`. Anything not plainly one
// of the others is binary and sent as it is.
ImageFormat RecogniseImage(std::string_view start);

// The bytes the device gets from a whole file of a format that is not binary.
ImageRead ConvertImage(ImageFormat format, std::span<const std::uint8_t> file);
