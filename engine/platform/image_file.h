#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace plat {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using ImageFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens the image file at `utf8Path` for binary reading. The user interfaces
// hand over UTF-8 whatever the system's code page, so a name in any script
// opens. Null when the file cannot be opened or is a directory; errno then
// says why (EISDIR for a directory).
ImageFile OpenImageFile(const std::string& utf8Path);

}  // namespace plat
