/*
 * Checks an image before any port opens and prepares the file the engine sends. CheckImage opens
 * the file and checks it as binary through CheckFile, then reads its first kRecogniseBytes to
 * recognise the format. A binary image returns that check as it stands. Any other format is read
 * whole, converted and written to a PrivateFile, whose path and size replace the earlier check.
 * CheckConvertedImage checks a copy made by another process as binary and carries over its format
 * and base.
 */
#include "job/image_check.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "job/sha256.h"
#include "platform/image_file.h"
#include "wire_constants.h"

namespace {

// A HEX file of the largest image is under 50 MB; an ELF file with its
// debugging information may be several times its image. Past this it is
// not an image this device can take.
constexpr std::uint64_t kMaxConvertedFileBytes = 512ULL << 20;

// A check carrying only the failure and its reason, with size 0 and no send path.
ImageCheck Refused(DownloadOutcome outcome, std::string reason) {
    ImageCheck check;
    check.failure = outcome;
    check.reason = std::move(reason);
    return check;
}

// The binary image at `path` as it stands.
ImageCheck CheckFile(const std::string& path, plat::ImageFile& file, std::uint64_t& size) {
    // The name is UTF-8 on every system; a char8_t path says so to Windows too.
    const std::u8string name(path.begin(), path.end());
    // Refuses anything but a regular file; when the status cannot be read, ec is set and the file
    // counts as not regular.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(name), ec)) {
        return Refused(DownloadOutcome::kCantOpenFile, "not a regular file");
    }
    long length = -1;
    // Size found by seeking to the end: a failed seek leaves -1, reported as an unreadable size.
    // The position stays at the end, so later reads seek back first.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        length = std::ftell(file.get());
    }
    if (length <= 0) {
        return Refused(DownloadOutcome::kFileSize, length == 0 ? "the file is empty" : "its size cannot be read");
    }
    size = static_cast<std::uint64_t>(length);
    ImageCheck check;
    check.size = size;
    check.sendPath = path;
    // Unlike Refused, this leaves the size and path in the check beside the failure.
    if (length >= kMaxImageBytes) {
        check.failure = DownloadOutcome::kFileSize;
        check.reason =
            std::to_string(length) + " bytes; the device takes at most " + std::to_string(kMaxImageBytes - 1);
    }
    return check;
}

bool ReadAll(std::FILE* file, std::uint64_t size, std::vector<std::uint8_t>& bytes) {
    // The caller has already held size to kMaxConvertedFileBytes; a short read counts as a
    // failure.
    bytes.resize(static_cast<std::size_t>(size));
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

ImageCheck CheckImage(const std::string& path) {
    // Cleared so that a value left by earlier calls is not reported as the reason the open failed.
    errno = 0;
    plat::ImageFile file = plat::OpenImageFile(path);
    if (!file) {
        const int code = errno;
        return Refused(DownloadOutcome::kCantOpenFile, code == EISDIR ? "a folder, not a file"
                                                       : code != 0    ? std::strerror(code)
                                                                      : "cannot be opened");
    }
    std::uint64_t fileSize = 0;
    ImageCheck check = CheckFile(path, file, fileSize);
    // fileSize stays 0 only when CheckFile refused before learning a length, so that refusal is
    // returned as is. A text file over the device limit goes on, because the converted image's
    // check replaces it below.
    if (fileSize == 0) {
        return check;
    }
    std::array<char, kRecogniseBytes> start{};
    // Back to the start, since CheckFile left the position at the end; a file shorter than the
    // buffer gives fewer bytes, and only those are looked at.
    std::fseek(file.get(), 0, SEEK_SET);
    const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
    const ImageFormat format = RecogniseImage(std::string_view(start.data(), got));
    if (format == ImageFormat::kBinary) {
        return check;
    }
    // The limit is 512 MiB, 536870912 bytes, far more than the device takes.
    if (fileSize > kMaxConvertedFileBytes) {
        return Refused(DownloadOutcome::kFileSize, std::string(FormatTitle(format)) + " of " +
                                                       std::to_string(fileSize) + " bytes, too large to be an image");
    }
    std::vector<std::uint8_t> content;
    if (!ReadAll(file.get(), fileSize, content)) {
        return Refused(DownloadOutcome::kCantOpenFile, std::strerror(errno != 0 ? errno : EIO));
    }
    // The file is closed once its bytes are in memory, before converting.
    file.reset();
    const ImageRead read = ConvertImage(format, content);
    if (read.fault) {
        std::string reason = std::string(FormatTitle(format)) + ": ";
        if (read.fault->line != 0) {
            reason += "line " + std::to_string(read.fault->line) + ": ";
        }
        reason += read.fault->what;
        // A fault about the span the data covers counts as a size failure; any other, such as a
        // bad line, is reported under kCantOpenFile.
        return Refused(read.fault->badSpan ? DownloadOutcome::kFileSize : DownloadOutcome::kCantOpenFile, reason);
    }
    std::string error;
    std::shared_ptr<const PrivateFile> copy = PrivateFile::Create(read.data.bytes, error);
    if (!copy) {
        return Refused(DownloadOutcome::kCantOpenFile, "cannot write the converted image: " + error);
    }
    // Cleared so that an oversize failure recorded for the raw file does not carry over to the
    // converted image.
    check = {};
    check.size = read.data.bytes.size();
    check.format = format;
    check.base = read.data.base;
    check.sendPath = copy->Path();
    check.copy = std::move(copy);
    return check;
}

ImageCheck CheckConvertedImage(const ConvertedImage& converted) {
    errno = 0;
    plat::ImageFile file = plat::OpenImageFile(converted.path);
    if (!file) {
        const int code = errno;
        return Refused(DownloadOutcome::kCantOpenFile, code != 0 ? std::strerror(code) : "cannot be opened");
    }
    std::uint64_t size = 0;
    ImageCheck check = CheckFile(converted.path, file, size);
    check.format = converted.format;
    check.base = converted.base;
    return check;
}

std::string ConversionLine(const std::string& name, const ImageCheck& check) {
    // The last address is base plus size minus 1: base 0x08008000 and 10000 bytes give 0x0800A70F.
    return name + ": " + std::string(FormatTitle(check.format)) + ", " + HexAddress(check.base) + "\u2013" +
           HexAddress(check.base + check.size - 1) + ", " + std::to_string(check.size) + " bytes";
}

std::string ImageSha256(const std::string& path) {
    const plat::ImageFile file = plat::OpenImageFile(path);
    if (!file) {
        return {};
    }
    Sha256 hash;
    std::array<std::uint8_t, 65536> block{};
    // Reads 64 KiB blocks until fread returns 0, hashing only the bytes each read gave; a read
    // error ends the loop just as end of file does.
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
        hash.Update(std::span(block).first(got));
    }
    return hash.HexDigest();
}
