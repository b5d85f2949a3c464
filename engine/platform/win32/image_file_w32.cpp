#include <windows.h>

#include <optional>
#include <string>

#include "platform/image_file.h"
#include "platform/win32/wide_text_w32.h"

namespace plat {

// The narrow runtime calls read a name in the ANSI code page, which cannot
// hold every name (Chinese on a Western system, for one): the name goes to
// the wide call as UTF-16.
ImageFile OpenImageFile(const std::string& utf8Path) {
    if (utf8Path.empty()) {
        return nullptr;
    }
    const std::optional<std::wstring> wide = ExactWideText(utf8Path);
    if (!wide) {
        return nullptr;
    }
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return nullptr;
    }
    return ImageFile(::_wfopen(wide->c_str(), L"rb"));
}

}  // namespace plat
