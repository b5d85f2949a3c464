/*
 * Creates the file with GetTempFileNameW in the user's temporary folder, then reopens it to write
 * the bytes in one WriteFile call; the destructor deletes it.
 */
#include <windows.h>

#include <array>

#include "os/private_file.h"
#include "platform/win32/wide_text_w32.h"

namespace {

std::string SystemText(DWORD code) {
    std::array<char, 256> text{};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                     text.data(), static_cast<DWORD>(text.size()), nullptr);
    // n is 0 when FormatMessageA fails, leaving an empty message; trailing line breaks and periods
    // are trimmed.
    std::string message(text.data(), n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

// The user's temporary folder is readable by that user alone; GetTempFileNameW
// creates a file of a name nobody else holds.
std::unique_ptr<PrivateFile> PrivateFile::Create(std::span<const std::uint8_t> bytes, std::string& error) {
    std::array<wchar_t, MAX_PATH + 1> folder{};
    std::array<wchar_t, MAX_PATH + 1> name{};
    if (::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
        ::GetTempFileNameW(folder.data(), L"pel", 0, name.data()) == 0) {
        error = "the temporary folder: " + SystemText(::GetLastError());
        return nullptr;
    }
    // Made before the write, so any failure below deletes the file through the destructor.
    auto file = std::make_unique<PrivateFile>(Key(), plat::Utf8Text(name.data()));
    const HANDLE handle =
        ::CreateFileW(name.data(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = file->Path() + ": " + SystemText(::GetLastError());
        return nullptr;
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                    written == bytes.size();
    // Read before CloseHandle, which may overwrite the last error.
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    if (!ok) {
        error = file->Path() + ": " + SystemText(code);
        return nullptr;
    }
    return file;
}

PrivateFile::~PrivateFile() {
    // The file is deleted only when the path converts to wide text.
    if (const std::optional<std::wstring> wide = plat::ExactWideText(path_)) {
        ::DeleteFileW(wide->c_str());
    }
}
