/*
 * Opens the file by its wide name, so names outside the ANSI code page work; false if it does not
 * open or the write is short.
 */
#include "unicode_path.h"

#include <cstdio>
#include <memory>

bool WriteWide(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::_wfopen(path.c_str(), L"wb"), std::fclose);
    return file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}
