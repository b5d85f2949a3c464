/*
 * Reports why opening a COM name or device path failed, from errno as it stood on entry; a COM
 * name's device is looked up again and left empty when nothing answers to it.
 */
#include <cerrno>
#include <cstring>

#include "../com_names.h"
#include "../open_failure.h"

namespace plat {

PortError DescribeOpenFailure(const char* name) {
    // Read first, because the lookups below can overwrite errno.
    const int code = errno;
    PortError error;
    error.osCode = code;
    error.text = std::strerror(code);
    error.device = name;
    if (const std::optional<int> number = ParseComName(name)) {
        const std::optional<ComPortInfo> info = ResolveComPort(*number);
        error.device = info ? info->device : std::string();
    }
    switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO: error.kind = PortErrorKind::kNoSuchDevice; break;
    case EBUSY:
    case EWOULDBLOCK: error.kind = PortErrorKind::kInUse; break;
    case EACCES:
    case EPERM: error.kind = PortErrorKind::kPermissionDenied; break;
    default: error.kind = PortErrorKind::kOther; break;
    }
    return error;
}

}  // namespace plat
