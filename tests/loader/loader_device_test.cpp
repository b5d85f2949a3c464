// The virtual device as a process: what hosts rely on when they open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "pelmora_version.h"
#include "platform/com_names.h"
#include "ports_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A host on the device path, with plain file-descriptor I/O.
class Host {
public:
    explicit Host(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Host() { Close(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    bool Write(const Bytes& bytes) const {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Up to `count` bytes, waiting at most `wait` for them.
    Bytes Read(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds{5}) const {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN) != 0) {
                std::uint8_t buf[64];
                const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
                if (n <= 0) {
                    break;
                }
                got.insert(got.end(), buf, buf + n);
            }
        }
        return got;
    }

private:
    int fd_;
};

const Bytes kHandshake = {0x5A};
const Bytes kAnswer = {'E', 'L'};

// After the handshake: announces and sends "HELLO", and reads the replies up
// to the final confirmation.
void DownloadHello(const Host& host) {
    ASSERT_TRUE(host.Write({0x02, 0xB2, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x59, 0xEE}));
    EXPECT_EQ(host.Read(16),
              Bytes({0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x13, 0x73, 0x02, 0x00, 0x00, 0x00, 0x01, 0x5A, 0xC8, 0x8E}));
    ASSERT_TRUE(
        host.Write({0x02, 0xB2, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 'H', 'E', 'L', 'L', 'O', 0x2A, 0xA5}));
    EXPECT_EQ(host.Read(26), Bytes({0x02, 0x00, 0x00, 0x00, 0x01, 0x45, 0x2B, 0x50, 0x02, 0x00, 0x00, 0x00, 0x01,
                                    0x4C, 0xBA, 0x79, 0x02, 0x00, 0x00, 0x00, 0x03, 0x5A, 0x45, 0x4C, 0x79, 0xA2}));
}

// Sends "Z" every 100 ms until the device answers; empty after `wait`.
Bytes HandshakeWithin(const Host& host, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!host.Write(kHandshake)) {
            break;
        }
        if (Bytes answer = host.Read(2, std::chrono::milliseconds{100}); !answer.empty()) {
            return answer;
        }
    }
    return {};
}

// Whether the device's line carries the exclusive mark, asked through a
// descriptor of our own (root opens it even when marked).
bool MarkedExclusive(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 0;
    const bool asked = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return asked && exclusive != 0;
}

class LoaderDevice : public ::testing::Test {
protected:
    // The loader's own command line, so that each test says exactly what it asks for.
    std::string Start(std::vector<std::string> args) {
        args.insert(args.begin(), {PELMORA_LOADER, "--out", (dir_.Path() / "received.bin").string()});
        loader_ =
            std::make_unique<ChildProcess>(args, std::vector<std::string>{"PELMORA_PORTS=" + dir_.Ports().string()});
        return loader_->FirstLine(5000);
    }

    PortsFolder dir_;
    std::unique_ptr<ChildProcess> loader_;
};

TEST_F(LoaderDevice, PublishesARawDeviceThatOutlivesItsHosts) {
    const std::string device = Start({"--com", "5", "--link", (dir_.Path() / "dev-link").string()});
    ASSERT_TRUE(device.starts_with("/dev/pts/")) << loader_->Stderr();
    // Published before the path was printed.
    const std::optional<plat::ComPortInfo> com5 = plat::ResolveComPort(5);
    ASSERT_TRUE(com5.has_value());
    EXPECT_EQ(com5->device, device);
    EXPECT_EQ(fs::read_symlink(dir_.Path() / "dev-link"), device);

    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        Host host(device);
        ASSERT_TRUE(host.IsOpen());
        termios tio{};
        ASSERT_EQ(::tcgetattr(host.Fd(), &tio), 0);
        // Raw before the host set anything: no echo of the handshake, no line editing.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0U);
        EXPECT_EQ(tio.c_oflag & OPOST, 0U);
        ASSERT_TRUE(host.Write(kHandshake));
        EXPECT_EQ(host.Read(2), kAnswer);
    }

    loader_->Signal(SIGTERM);
    EXPECT_EQ(loader_->Wait(5000), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.Ports() / "COM5")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.Path() / "dev-link")));
}

TEST_F(LoaderDevice, OnceExitsZeroAfterTheDownloadAndOneWhenTheHostLeavesEarly) {
    std::string device = Start({"--once"});
    {
        Host host(device);
        ASSERT_TRUE(host.Write(kHandshake));
        EXPECT_EQ(host.Read(2), kAnswer);
        DownloadHello(host);
    }
    EXPECT_EQ(loader_->Wait(5000), 0) << loader_->Stderr();
    EXPECT_EQ(FileContents(dir_.Path() / "received.bin"), "HELLO");

    device = Start({"--once"});
    {
        Host host(device);
        ASSERT_TRUE(host.Write(kHandshake));
        EXPECT_EQ(host.Read(2), kAnswer);
    }
    EXPECT_EQ(loader_->Wait(5000), 1) << loader_->Stderr();
}

TEST_F(LoaderDevice, TracedDownloadEndsWithTheLineTimingOfEveryByte) {
    const std::string device = Start({"--once", "--trace", "--baud", "115200"});
    {
        Host host(device);
        ASSERT_TRUE(host.Write(kHandshake));
        EXPECT_EQ(host.Read(2), kAnswer);
        DownloadHello(host);
    }
    ASSERT_EQ(loader_->Wait(5000), 0) << loader_->Stderr();
    // 1 + 10 + 17 bytes in, 2 + 16 + 26 out, 72 in all at 86.8 us each; one
    // burst per answer the host waited for. How late they were depends on the machine.
    const std::string log = loader_->Stderr();
    EXPECT_NE(log.find("pelmora-loader: line timing: 28 bytes from the host and 44 to it, 6.250 ms on the wire at "
                       "115200 bit/s; 3 bursts of replies late by "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" %\n"), std::string::npos) << log;
}

TEST_F(LoaderDevice, DisconnectLooksLikeAnUnpluggedAdapter) {
    const std::string device = Start({"--disconnect-after", "3"});
    Host host(device);
    ASSERT_TRUE(host.Write({0x02, 0xB2, 0x00, 0x00, 0x03}));
    EXPECT_EQ(loader_->Wait(5000), 0) << loader_->Stderr();
    pollfd p{host.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    std::uint8_t byte = 0;
    EXPECT_LE(::read(host.Fd(), &byte, 1), 0);
}

TEST_F(LoaderDevice, AHostKilledWhileHoldingTheLineExclusiveDoesNotLockOutTheNext) {
    const std::string device = Start({});
    ASSERT_TRUE(device.starts_with("/dev/pts/")) << loader_->Stderr();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // A host that takes the line for itself, as serial programs do, and never lets go.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        const char marked = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &marked, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char marked = 0;
    ASSERT_EQ(::read(ready[0], &marked, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(marked, 1);
    EXPECT_TRUE(MarkedExclusive(device));

    ::kill(host, SIGKILL);
    ASSERT_EQ(::waitpid(host, nullptr, 0), host);
    bool cleared = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (!(cleared = !MarkedExclusive(device)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_TRUE(cleared) << "a user who is not root could not open " << device;
    // And the line still works for the next host.
    Host next(device);
    ASSERT_TRUE(next.Write(kHandshake));
    EXPECT_EQ(next.Read(2), kAnswer);
}

TEST_F(LoaderDevice, AfterADownloadTheApplicationRunsThenAFreshDeviceAnswers) {
    const std::string device = Start({"--replug", "1.5"});
    Host host(device);
    ASSERT_TRUE(host.Write(kHandshake));
    ASSERT_EQ(host.Read(2), kAnswer);
    DownloadHello(host);
    const auto confirmed = std::chrono::steady_clock::now();

    // The application ignores the loader's handshake, and a frame as well.
    EXPECT_EQ(HandshakeWithin(host, std::chrono::milliseconds{500}), Bytes{});
    ASSERT_TRUE(host.Write({0x02, 0xB2, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x59, 0xEE}));
    EXPECT_EQ(host.Read(1, std::chrono::milliseconds{200}), Bytes{});

    // Then a fresh device: it answers, not before the pause is over, and takes a whole download.
    EXPECT_EQ(HandshakeWithin(host, std::chrono::seconds{5}), kAnswer) << loader_->Stderr();
    EXPECT_GE(std::chrono::steady_clock::now() - confirmed, std::chrono::milliseconds{1400});
    ASSERT_TRUE(fs::remove(dir_.Path() / "received.bin"));
    DownloadHello(host);
    EXPECT_EQ(FileContents(dir_.Path() / "received.bin"), "HELLO");
}

TEST_F(LoaderDevice, ReplugUnplugTakesThePortAwayAndBringsAFreshOneBack) {
    const std::string device = Start({"--com", "6", "--replug", "1", "--replug-mode", "unplug"});
    ASSERT_TRUE(device.starts_with("/dev/pts/")) << loader_->Stderr();
    {
        Host host(device);
        ASSERT_TRUE(host.Write(kHandshake));
        ASSERT_EQ(host.Read(2), kAnswer);
        DownloadHello(host);
    }
    const fs::path com6 = dir_.Ports() / "COM6";
    auto waitFor = [](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        return condition();
    };
    // Gone once the host has left with its confirmation...
    EXPECT_TRUE(waitFor([&] { return !fs::exists(fs::symlink_status(com6)); })) << loader_->Stderr();
    EXPECT_FALSE(plat::ResolveComPort(6).has_value());
    // ...and back as a fresh device.
    ASSERT_TRUE(waitFor([] { return plat::ResolveComPort(6).has_value(); })) << loader_->Stderr();
    Host next(plat::ResolveComPort(6)->device);
    ASSERT_TRUE(next.IsOpen());
    ASSERT_TRUE(next.Write(kHandshake));
    EXPECT_EQ(next.Read(2), kAnswer);
    DownloadHello(next);
    EXPECT_EQ(FileContents(dir_.Path() / "received.bin"), "HELLO");

    loader_->Signal(SIGTERM);
    EXPECT_EQ(loader_->Wait(5000), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(com6)));
}

TEST_F(LoaderDevice, VersionAndHelpGoToStandardOutput) {
    ChildProcess version({PELMORA_LOADER, "--version"});
    EXPECT_EQ(version.Wait(5000), 0);
    EXPECT_EQ(version.Stdout(), std::string("pelmora-loader ") + PELMORA_VERSION + "\n");
    ChildProcess shortVersion({PELMORA_LOADER, "-V"});
    EXPECT_EQ(shortVersion.Wait(5000), 0);
    EXPECT_EQ(shortVersion.Stdout(), version.Stdout());

    ChildProcess help({PELMORA_LOADER, "--help"});
    EXPECT_EQ(help.Wait(5000), 0);
    for (const char* option : {"--devices N", "--replug SECONDS", "--replug-mode MODE", "-V, --version"}) {
        EXPECT_NE(help.Stdout().find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.Stderr(), "");
}

}  // namespace
