#include "stalling_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

using namespace std::chrono_literals;

StallingDevice::StallingDevice() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    termios raw{};
    ::tcgetattr(master_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master_, TCSANOW, &raw);
    path_ = ::ptsname(master_);
    thread_ = std::thread([this] { Serve(); });
}

StallingDevice::~StallingDevice() {
    done_.store(true);
    thread_.join();
    ::close(master_);
}

bool StallingDevice::Take(std::size_t count, bool untilZ) {
    std::size_t got = 0;
    while (!done_.load()) {
        std::uint8_t byte = 0;
        if (::read(master_, &byte, 1) == 1) {
            if (untilZ ? byte == 'Z' : ++got == count) {
                return true;
            }
            continue;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

void StallingDevice::Put(const std::vector<std::uint8_t>& bytes) const {
    for (std::size_t off = 0; off < bytes.size();) {
        const ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
        off += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void StallingDevice::Serve() {
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    if (!Take(1, true)) {
        return;
    }
    Put({0x45, 0x4C});
    if (!Take(10, false)) {
        return;
    }
    // The readiness replies 0x02 and 'Z', then 'E' 'L' for 64 chunks.
    std::vector<std::uint8_t> replies = {0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x13, 0x73,
                                         0x02, 0x00, 0x00, 0x00, 0x01, 0x5A, 0xC8, 0x8E};
    for (int chunk = 0; chunk < 64; ++chunk) {
        replies.insert(replies.end(), {0x02, 0x00, 0x00, 0x00, 0x01, 0x45, 0x2B, 0x50, 0x02, 0x00, 0x00, 0x00, 0x01,
                                       0x4C, 0xBA, 0x79});
    }
    Put(replies);
    while (!done_.load()) {
        std::this_thread::sleep_for(5ms);
    }
}
