/*
 * Opens the file with append-only access and writes each line with one WriteFile call, then
 * FlushFileBuffers before reporting success; errors are given as the bare Windows error number.
 * HostName reads the DNS host name and converts it to UTF-8.
 */
#include <windows.h>

#include "os/append_file.h"
#include "platform/win32/wide_text_w32.h"

namespace {

std::string ErrorText(DWORD code) { return "Windows error " + std::to_string(code); }

}  // namespace

struct AppendFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() { ::CloseHandle(handle_->file); }

// OPEN_ALWAYS creates the file when missing, and sharing read and write lets other processes read
// it and append to it while it stays open.
std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path, std::string& error) {
    auto handle = std::make_unique<Handle>();
    // Append access only: every write lands at the end, whoever else writes.
    handle->file = ::CreateFileW(plat::WideText(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        error = ErrorText(::GetLastError());
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(std::move(handle)));
}

bool AppendFile::Append(std::string_view line, std::string& error) {
    DWORD written = 0;
    if (!::WriteFile(handle_->file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        error = ErrorText(::GetLastError());
        return false;
    }
    // A partial write is an error, not continued, so a line is still one write.
    if (written != line.size()) {
        error = "only " + std::to_string(written) + " of " + std::to_string(line.size()) + " bytes written";
        return false;
    }
    if (!::FlushFileBuffers(handle_->file)) {
        error = ErrorText(::GetLastError());
        return false;
    }
    return true;
}

std::string HostName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    // On success `size` comes back as the characters written, without the terminating zero.
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
        return {};
    }
    return plat::Utf8Text(std::wstring_view(name, size));
}
