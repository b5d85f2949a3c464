/*
 * Writes the bytes into a new mkstemp file under TMPDIR, or /tmp when that is unset or empty, and
 * hands back a PrivateFile whose destructor unlinks it.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/private_file.h"

std::unique_ptr<PrivateFile> PrivateFile::Create(std::span<const std::uint8_t> bytes, std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/pelmora-image-XXXXXX";
    // mkstemp replaces the trailing XXXXXX in place, so it needs a writable zero-terminated copy
    // of the name.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    // mkstemp makes the file 0600 and never opens one that is there already.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    // Made before writing, so every failure below removes the half-written file through the
    // destructor.
    auto file = std::make_unique<PrivateFile>(Key(), path.data());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes is reported as EIO instead of looping forever.
        if (n <= 0) {
            error = file->Path() + ": " + std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            return nullptr;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        error = file->Path() + ": " + std::strerror(errno);
        return nullptr;
    }
    return file;
}

PrivateFile::~PrivateFile() { ::unlink(path_.c_str()); }
