#include "image/image_format.h"

#include <array>
#include <charconv>

#include "image/elf_image.h"
#include "image/intel_hex.h"
#include "image/srecord.h"

namespace {

struct Names {
    ImageFormat format;
    std::string_view name;
    std::string_view title;
};
constexpr std::array<Names, 4> kNames{{
    {ImageFormat::kBinary, "binary", "binary"},
    {ImageFormat::kIntelHex, "ihex", "Intel HEX"},
    {ImageFormat::kSrecord, "srec", "S-record"},
    {ImageFormat::kElf, "elf", "ELF"},
}};

}  // namespace

std::string_view FormatName(ImageFormat format) { return kNames[static_cast<std::size_t>(format)].name; }

std::string_view FormatTitle(ImageFormat format) { return kNames[static_cast<std::size_t>(format)].title; }

std::optional<ImageFormat> FormatNamed(std::string_view name) {
    for (const Names& names : kNames) {
        if (names.name == name) {
            return names.format;
        }
    }
    return std::nullopt;
}

std::string ConvertedText(const ConvertedImage& converted) {
    return std::string(FormatName(converted.format)) + ":" + std::to_string(converted.base) + ":" + converted.path;
}

std::optional<ConvertedImage> ConvertedFromText(std::string_view text) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos || second + 1 == text.size()) {
        return std::nullopt;
    }
    const std::optional<ImageFormat> format = FormatNamed(text.substr(0, first));
    const std::string_view base = text.substr(first + 1, second - first - 1);
    ConvertedImage converted;
    const auto [end, ec] = std::from_chars(base.data(), base.data() + base.size(), converted.base);
    if (!format || base.empty() || ec != std::errc() || end != base.data() + base.size()) {
        return std::nullopt;
    }
    converted.format = *format;
    converted.path = std::string(text.substr(second + 1));
    return converted;
}

ImageFormat RecogniseImage(std::string_view start) {
    if (LooksLikeElf(start)) {
        return ImageFormat::kElf;
    }
    if (LooksLikeIntelHex(start)) {
        return ImageFormat::kIntelHex;
    }
    if (LooksLikeSrecord(start)) {
        return ImageFormat::kSrecord;
    }
    return ImageFormat::kBinary;
}

ImageRead ConvertImage(ImageFormat format, std::span<const std::uint8_t> file) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    switch (format) {
    case ImageFormat::kIntelHex: return ReadIntelHex(text);
    case ImageFormat::kSrecord: return ReadSrecord(text);
    case ImageFormat::kElf: return ReadElf(file);
    case ImageFormat::kBinary: break;
    }
    ImageRead read;
    read.data.bytes.assign(file.begin(), file.end());
    return read;
}
