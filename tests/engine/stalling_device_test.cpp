// The stalling device of the tests and the latency benchmark serves one host
// after another: the benchmark's runs, each a new open of the same port,
// rely on that.
#include "stalling_device.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hex_bytes.h"

namespace {

using namespace std::chrono_literals;

// What one host gets back for the bytes it sends: read until `count` bytes
// came or 5 s passed.
Bytes Exchange(int fd, const Bytes& sent, std::size_t count) {
    EXPECT_EQ(::write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            std::uint8_t buf[64];
            const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
            }
        }
    }
    return got;
}

TEST(StallingDevice, AnswersEveryHostThatOpensItInTurn) {
    StallingDevice device;
    for (int host = 0; host < 3; ++host) {
        SCOPED_TRACE("host " + std::to_string(host));
        const int fd = ::open(device.Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
        // As a host's open does: what an earlier host left unread goes.
        ::tcflush(fd, TCIOFLUSH);
        EXPECT_EQ(ToHex(Exchange(fd, Hex("5A"), 2)), "45 4C");
        EXPECT_EQ(ToHex(Exchange(fd, Hex("02 B2 00 00 03 00 00 05 59 EE"), 16)),
                  "02 00 00 00 01 02 13 73 02 00 00 00 01 5A C8 8E");
        ::close(fd);
        // The device looks for the host's close every few milliseconds.
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace
