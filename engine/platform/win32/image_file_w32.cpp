#include <windows.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/image_file.h"
#include "platform/win32/wide_text_w32.h"

namespace plat {

namespace {

int ErrnoOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

}  // namespace

// The narrow runtime calls read a name in the ANSI code page, which cannot
// hold every name (Chinese on a Western system, for one): the name goes to
// the wide call as UTF-16. The attribute look-up sets no errno, so the
// system's code is put in its terms.
ImageFile OpenImageFile(const std::string& utf8Path) {
    if (utf8Path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    const std::optional<std::wstring> wide = ExactWideText(utf8Path);
    if (!wide) {
        errno = EILSEQ;
        return nullptr;
    }
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = ErrnoOf(::GetLastError());
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return nullptr;
    }
    return ImageFile(::_wfopen(wide->c_str(), L"rb"));
}

}  // namespace plat
