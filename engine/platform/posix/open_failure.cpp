/*
 * Builds PortErrors for a failed or shared POSIX open. OpenFailure maps errno to a kind and adds
 * the detail that kind can use: who holds a busy port, or the ownership of a denied one.
 * HeldByOthers reports a port that opened yet has other holders as an EBUSY failure. User and
 * group names come from reentrant lookups.
 */
#include "open_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

// Serial ports belong to this group on Debian and its kin; joining it is the usual way in.
constexpr const char* kSerialGroup = "dialout";

std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::array<char, 4096> buffer{};
    // The reentrant lookup writes into the local buffer; a missing group or a failed lookup gives
    // the number as text, e.g. "20".
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

}  // namespace

std::string PermissionDetail(const std::filesystem::path& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        return {};
    }
    const std::string group = GroupName(st.st_gid);
    std::array<char, 8> mode{};
    // The low twelve bits hold the setuid, setgid and sticky bits with the permissions, printed as
    // four octal digits, e.g. 0660.
    std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string detail =
        "owner '" + UserName(st.st_uid) + "', group '" + group + "', mode " + std::string(mode.data());
    // The hint is added only when the device's group is exactly that name.
    if (group == kSerialGroup) {
        detail +=
            " (on Debian the user must be in the 'dialout' group: sudo adduser $USER dialout, then log in again)";
    }
    return detail;
}

PortError OpenFailure(int code, const std::string& device, const HolderFolders& folders) {
    PortError error;
    switch (code) {
    case ENOENT: error.kind = PortErrorKind::kNoSuchDevice; break;
    case ENODEV:
    case ENXIO:
    // These codes mean the name exists but no device answers behind it.
    case EIO: error.kind = PortErrorKind::kGone; break;
    case EBUSY:
    case EWOULDBLOCK: error.kind = PortErrorKind::kInUse; break;
    case EACCES:
    case EPERM: error.kind = PortErrorKind::kPermissionDenied; break;
    case ENOTTY: error.kind = PortErrorKind::kNotSerialPort; break;
    default: error.kind = PortErrorKind::kOther; break;
    }
    error.osCode = code;
    error.device = device;
    error.text = std::strerror(code);
    // Only these two kinds gather detail; the others carry just errno's text.
    if (error.kind == PortErrorKind::kInUse) {
        error.detail = DescribeHolders(FindPortHolders(device, folders));
    } else if (error.kind == PortErrorKind::kPermissionDenied) {
        error.detail = PermissionDetail(device);
    }
    return error;
}

// Filled in as if the open had failed with EBUSY, so front ends show it like any busy port.
PortError HeldByOthers(const std::string& device, const std::vector<PortHolder>& holders) {
    PortError error;
    error.kind = PortErrorKind::kInUse;
    error.osCode = EBUSY;
    error.device = device;
    error.text = std::strerror(EBUSY);
    error.detail = DescribeHolders(holders);
    return error;
}

}  // namespace plat
