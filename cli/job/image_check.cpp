#include "job/image_check.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "job/sha256.h"
#include "platform/image_file.h"
#include "wire_constants.h"

ImageCheck CheckImage(const std::string& path) {
    ImageCheck check;
    errno = 0;
    const plat::ImageFile file = plat::OpenImageFile(path);
    if (!file) {
        check.failure = DownloadOutcome::kCantOpenFile;
        // The engine refuses a folder without the system saying why.
        check.reason = errno != 0 ? std::strerror(errno) : "a folder, not a file";
        return check;
    }
    // The name is UTF-8 on every system; a char8_t path says so to Windows too.
    const std::u8string name(path.begin(), path.end());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(name), ec)) {
        check.failure = DownloadOutcome::kCantOpenFile;
        check.reason = "not a regular file";
        return check;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    if (size <= 0) {
        check.failure = DownloadOutcome::kFileSize;
        check.reason = size == 0 ? "the file is empty" : "its size cannot be read";
        return check;
    }
    check.size = static_cast<std::uint64_t>(size);
    if (size >= kMaxImageBytes) {
        check.failure = DownloadOutcome::kFileSize;
        check.reason = std::to_string(size) + " bytes; the device takes at most " + std::to_string(kMaxImageBytes - 1);
    }
    return check;
}

std::string ImageSha256(const std::string& path) {
    const plat::ImageFile file = plat::OpenImageFile(path);
    if (!file) {
        return {};
    }
    Sha256 hash;
    std::array<std::uint8_t, 65536> block{};
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
        hash.Update(std::span(block).first(got));
    }
    return hash.HexDigest();
}
