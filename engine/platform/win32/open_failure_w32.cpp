#include <windows.h>

#include "../com_names.h"
#include "../open_failure.h"
#include "com_device_path.h"

namespace plat {

PortError DescribeOpenFailure(const char* name) {
    const DWORD code = ::GetLastError();
    PortError error;
    error.osCode = static_cast<int>(code);
    const std::optional<int> number = ParseComName(name);
    error.device = number ? ComDevicePath(*number) : std::string(name);
    char* words = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<char*>(&words), 0, nullptr);
    if (words != nullptr) {
        error.text.assign(words, length);
        ::LocalFree(words);
        while (!error.text.empty() && (error.text.back() == '\n' || error.text.back() == '\r')) {
            error.text.pop_back();
        }
    }
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: error.kind = PortErrorKind::kNoSuchDevice; break;
    // A COM port another program holds refuses access to everyone else.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: error.kind = PortErrorKind::kInUse; break;
    default: error.kind = PortErrorKind::kOther; break;
    }
    return error;
}

}  // namespace plat
