// Open descriptors on Linux, counted in /proc/self/fd.
#include "open_fds.h"

#include <system_error>

namespace fs = std::filesystem;

std::size_t OpenFdCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

std::size_t OpenFdsTo(const fs::path& path) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(path, ec);
    std::size_t count = 0;
    for (fs::directory_iterator it("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) == wanted && !linkError) {
            ++count;
        }
    }
    return count;
}
