#include <windows.h>

#include <string>

#include "platform/image_file.h"

namespace plat {

// The narrow runtime calls read a name in the ANSI code page, which cannot
// hold every name (Chinese on a Western system, for one): the name goes to
// the wide call as UTF-16.
ImageFile OpenImageFile(const std::string& utf8Path) {
    if (utf8Path.empty()) {
        return nullptr;
    }
    const int size = static_cast<int>(utf8Path.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), size, nullptr, 0);
    if (count <= 0) {
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), size, wide.data(), count);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return nullptr;
    }
    return ImageFile(::_wfopen(wide.c_str(), L"rb"));
}

}  // namespace plat
