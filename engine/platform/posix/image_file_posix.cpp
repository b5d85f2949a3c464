#include <sys/stat.h>

#include <cerrno>

#include "platform/image_file.h"

namespace plat {

// File names are bytes here, so UTF-8 passes through as it is. fopen opens a
// directory too; the open file itself says what it is.
ImageFile OpenImageFile(const std::string& utf8Path) {
    ImageFile file(std::fopen(utf8Path.c_str(), "rb"));
    struct stat info {};
    if (file && ::fstat(::fileno(file.get()), &info) != 0) {
        const int code = errno;
        file.reset();
        errno = code;
    } else if (file && S_ISDIR(info.st_mode)) {
        file.reset();
        errno = EISDIR;
    }
    return file;
}

}  // namespace plat
