// Why a port did not open, as the open finds it: a process that holds the
// port (found in /proc or by its lock file), the device's group, a device
// that is no serial line.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "platform/port_error.h"
#include "platform/posix/open_failure.h"
#include "platform/posix/port_holders.h"
#include "platform/serial_port.h"
#include "pty_device.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Another process, forked from this one, that does `setup` and then waits
// to be ended; it has done its setup once the constructor returns. Its
// command name is this test's.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<bool()>& setup) {
        int ready[2];
        if (::pipe(ready) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const char result = setup() ? 'y' : 'n';
            (void)!::write(ready[1], &result, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char result = 'n';
        ok_ = ::read(ready[0], &result, 1) == 1 && result == 'y';
        ::close(ready[0]);
    }
    ~OtherProcess() { End(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    long Pid() const { return pid_; }
    bool Ok() const { return ok_; }
    void End() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A forked process inherits this one's pseudo-terminal masters, which would
// make it the device's own end; a terminal program has none.
void CloseInheritedMasters() {
    std::vector<int> masters;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == "/dev/ptmx") {
            masters.push_back(std::stoi(fd.path().filename().string()));
        }
    }
    for (const int fd : masters) {
        ::close(fd);
    }
}

std::string OwnCommand() {
    std::ifstream in("/proc/self/comm");
    std::string command;
    std::getline(in, command);
    return command;
}

std::optional<plat::PortError> OpenFails(const std::string& device) {
    const std::unique_ptr<plat::SerialPort> port = plat::MakeSystemSerialPort();
    plat::PortError error;
    if (port->Open(plat::PortName{std::nullopt, device}, error)) {
        port->Close();
        return std::nullopt;
    }
    return error;
}

struct HolderCase {
    const char* name;
    bool exclusive;  // the other program also marks the port exclusive, as many do
};

class HeldPort : public ::testing::TestWithParam<HolderCase> {};

// A terminal program that has the port open takes no lock of ours; the open
// must not share the line with it, and says who it is.
TEST_P(HeldPort, OpenIsRefusedNamingTheProcess) {
    PtyDevice device;
    const std::string slave = device.SlavePath();
    const bool exclusive = GetParam().exclusive;
    OtherProcess holder([&] {
        CloseInheritedMasters();
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        return fd >= 0 && (!exclusive || ::ioctl(fd, TIOCEXCL) == 0);
    });
    ASSERT_TRUE(holder.Ok());

    const std::optional<plat::PortError> error = OpenFails(slave);
    ASSERT_TRUE(error.has_value()) << "the port was shared with another program";
    EXPECT_EQ(error->kind, plat::PortErrorKind::kInUse);
    EXPECT_EQ(error->Describe(), slave + ": in use by another program: pid " + std::to_string(holder.Pid()) + " (" +
                                     OwnCommand() + ")");

    holder.End();
    EXPECT_EQ(OpenFails(slave), std::nullopt) << "free again once the other program has gone";
}

INSTANTIATE_TEST_SUITE_P(OpenPorts, HeldPort,
                         ::testing::Values(HolderCase{"Open", false}, HolderCase{"OpenAndExclusive", true}),
                         CaseName());

// The virtual device keeps a descriptor of its own pseudo-terminal's port:
// the process with the master is the device, not a rival.
TEST(PortHolders, TheDevicesOwnEndIsNoHolder) {
    int name[2];
    ASSERT_EQ(::pipe(name), 0);
    OtherProcess device([&] {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char path[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, path, sizeof path) != 0 || ::open(path, O_RDWR | O_NOCTTY) < 0) {
            return false;
        }
        const std::size_t length = std::strlen(path);
        return ::write(name[1], path, length) == static_cast<ssize_t>(length);
    });
    ::close(name[1]);
    ASSERT_TRUE(device.Ok());
    char path[128] = {};
    ASSERT_GT(::read(name[0], path, sizeof path - 1), 0);
    ::close(name[0]);
    EXPECT_TRUE(plat::FindPortHolders(path).empty());
    EXPECT_EQ(OpenFails(path), std::nullopt);
}

struct LockCase {
    const char* name;
    enum class Content { kAsciiLivePid, kBinaryLivePid, kDeadPid, kGarbage } content;
    bool held;
};

class LockFiles : public ::testing::TestWithParam<LockCase> {};

// A lock file names its holder while that process lives; one it left behind
// when it died, or one that names nobody, says nothing.
TEST_P(LockFiles, NameTheirLiveHolder) {
    PtyDevice device;
    TempDir locks;
    OtherProcess alive([] { return true; });
    long dead = 0;
    if (const pid_t child = ::fork(); child == 0) {
        ::_exit(0);
    } else {
        ::waitpid(child, nullptr, 0);
        dead = child;
    }
    const fs::path lockFile = locks.Path() / ("LCK.." + fs::path(device.SlavePath()).filename().string());
    {
        std::ofstream out(lockFile, std::ios::binary);
        switch (GetParam().content) {
        case LockCase::Content::kAsciiLivePid: out << "      " << alive.Pid() << "\n"; break;
        case LockCase::Content::kBinaryLivePid: {
            const int pid = static_cast<int>(alive.Pid());
            out.write(reinterpret_cast<const char*>(&pid), sizeof pid);
            break;
        }
        case LockCase::Content::kDeadPid: out << dead << "\n"; break;
        case LockCase::Content::kGarbage: out << "minicom\n"; break;
        }
    }
    const std::vector<plat::PortHolder> holders =
        plat::FindPortHolders(device.SlavePath(), plat::HolderFolders{"/proc", locks.Path()});
    if (!GetParam().held) {
        EXPECT_TRUE(holders.empty());
        return;
    }
    ASSERT_EQ(holders.size(), 1U);
    EXPECT_EQ(plat::DescribeHolders(holders),
              "pid " + std::to_string(alive.Pid()) + " (" + OwnCommand() + "), its lock file " + lockFile.string());
    const plat::PortError error = plat::OpenFailure(EWOULDBLOCK, device.SlavePath(), {"/proc", locks.Path()});
    EXPECT_EQ(error.kind, plat::PortErrorKind::kInUse);
    EXPECT_EQ(error.Cause(), "in use by another program: " + plat::DescribeHolders(holders));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockFiles,
    ::testing::Values(LockCase{"AsciiPid", LockCase::Content::kAsciiLivePid, true},
                      LockCase{"BinaryPid", LockCase::Content::kBinaryLivePid, true},
                      LockCase{"ProcessGone", LockCase::Content::kDeadPid, false},
                      LockCase{"NoPid", LockCase::Content::kGarbage, false}),
    CaseName());

struct CauseCase {
    const char* name;
    int code;
    plat::PortErrorKind kind;
    const char* cause;
};

class OpenCauses : public ::testing::TestWithParam<CauseCase> {};

// Each errno of a failed open has its kind and its words.
TEST_P(OpenCauses, KindAndWords) {
    TempDir dir;
    const plat::PortError error = plat::OpenFailure(GetParam().code, (dir.Path() / "ttyX").string());
    EXPECT_EQ(error.kind, GetParam().kind);
    EXPECT_EQ(error.osCode, GetParam().code);
    EXPECT_EQ(error.Cause(), GetParam().cause);
    EXPECT_EQ(error.Describe(), (dir.Path() / "ttyX").string() + ": " + GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, OpenCauses,
    ::testing::Values(CauseCase{"Missing", ENOENT, plat::PortErrorKind::kNoSuchDevice, "no such device"},
                      CauseCase{"NoDeviceBehind", ENXIO, plat::PortErrorKind::kGone,
                                "the device has gone: No such device or address"},
                      CauseCase{"IoError", EIO, plat::PortErrorKind::kGone, "the device has gone: Input/output error"},
                      CauseCase{"NotATerminal", ENOTTY, plat::PortErrorKind::kNotSerialPort, "not a serial port"},
                      CauseCase{"BusyNobodyKnown", EBUSY, plat::PortErrorKind::kInUse, "in use by another program"},
                      CauseCase{"Other", EINVAL, plat::PortErrorKind::kOther, "Invalid argument"}),
    CaseName());

// /dev/null opens, but it is no serial line.
TEST(OpenCauses, DevNullIsNotASerialPort) {
    const std::optional<plat::PortError> error = OpenFails("/dev/null");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, plat::PortErrorKind::kNotSerialPort);
    EXPECT_EQ(error->Describe(), "/dev/null: not a serial port");
}

struct PermissionCase {
    const char* name;
    const char* group;  // the device's group
    mode_t mode;
    bool hint;  // how to join the dialout group
};

class Permission : public ::testing::TestWithParam<PermissionCase> {};

// A user who may not open the port learns the device's owner, group and
// mode; how to join the dialout group only when that is the device's group.
TEST_P(Permission, DeniedNamesTheGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a device's group and dropping privileges needs root";
    }
    const group* wanted = ::getgrnam(GetParam().group);
    if (wanted == nullptr) {
        GTEST_SKIP() << "no group " << GetParam().group << " here";
    }
    PtyDevice device;
    const std::string slave = device.SlavePath();
    ASSERT_EQ(::chown(slave.c_str(), 0, wanted->gr_gid), 0);
    ASSERT_EQ(::chmod(slave.c_str(), GetParam().mode), 0);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    // A user in no group at all, as a fresh account that was never added to dialout.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        const gid_t nogroup = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        const std::optional<plat::PortError> error = OpenFails(slave);
        const std::string text = error ? std::to_string(static_cast<int>(error->kind)) + " " + error->Describe() : "";
        (void)!::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(GetParam().mode));
    std::string expected = std::to_string(static_cast<int>(plat::PortErrorKind::kPermissionDenied)) + " " + slave +
                           ": permission denied: owner 'root', group '" + GetParam().group + "', mode " + mode;
    if (GetParam().hint) {
        expected +=
            " (on Debian the user must be in the 'dialout' group: sudo adduser $USER dialout, then log in again)";
    }
    EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Devices, Permission,
                         ::testing::Values(PermissionCase{"RootOnly", "root", 0600, false},
                                           PermissionCase{"Dialout", "dialout", 0660, true}),
                         CaseName());

}  // namespace
