/*
 * Keeps one descriptor opened for appending and writes each line with a single write call, then
 * syncs its data before reporting success. HostName reads the name through gethostname.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/append_file.h"

struct AppendFile::Handle {
    int fd = -1;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() { ::close(handle_->fd); }

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path, std::string& error) {
    auto handle = std::make_unique<Handle>();
    // O_CREAT makes the file on first use; O_CLOEXEC keeps the descriptor out of programs started
    // later.
    handle->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (handle->fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(std::move(handle)));
}

bool AppendFile::Append(std::string_view line, std::string& error) {
    ssize_t written = -1;
    do {
        written = ::write(handle_->fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        error = std::strerror(errno);
        return false;
    }
    // A short write is reported, not continued, so a line is never split over two writes.
    if (static_cast<std::size_t>(written) != line.size()) {
        error = "only " + std::to_string(written) + " of " + std::to_string(line.size()) + " bytes written";
        return false;
    }
    // EINVAL means the descriptor cannot be synced; the line then counts as written.
    if (::fdatasync(handle_->fd) != 0 && errno != EINVAL) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string HostName() {
    char name[256] = {};
    // One byte is held back so the name stays zero-terminated even when it is truncated.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}
