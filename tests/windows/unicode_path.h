#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// File names outside every ANSI code page, as this program's users name
// their images.
inline const std::filesystem::path kChineseImageName{u8"固件镜像-测试.bin"};
inline const std::filesystem::path kChineseFolderName{u8"固件目录"};

// The path in UTF-8, as the user interfaces hand it to the engine.
inline std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Writes `bytes` to `path` through the wide runtime call, which takes any name.
bool WriteWide(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
