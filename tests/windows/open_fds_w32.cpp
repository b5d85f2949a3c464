// The engine tests' count of open handles (open_fds.h) on Windows.
//
// Windows names no file behind a handle, so "handles to a path" is found by
// trying to open the path with no sharing: that fails while any handle to it
// is open. Wine does not apply sharing to serial devices, so for a port the
// answer is always 0 there; the port's own handle is still counted by
// OpenFdCount and checked through g_hComm.
#include <windows.h>

#include "open_fds.h"

namespace fs = std::filesystem;

std::size_t OpenFdCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

std::size_t OpenFdsTo(const fs::path& path) {
    const HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return 0;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
}
