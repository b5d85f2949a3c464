// The virtual device as a process: what hosts rely on when they open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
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
    // Up to `count` bytes, waiting at most 5 s for them.
    Bytes Read(std::size_t count) const {
        Bytes got;
        for (int waits = 0; got.size() < count && waits < 500; ++waits) {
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
        ASSERT_TRUE(host.Write({0x02, 0xB2, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x59, 0xEE}));
        EXPECT_EQ(host.Read(16).size(), 16U);
        ASSERT_TRUE(host.Write(
            {0x02, 0xB2, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 'H', 'E', 'L', 'L', 'O', 0x2A, 0xA5}));
        EXPECT_EQ(host.Read(26).size(), 26U);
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

}  // namespace
