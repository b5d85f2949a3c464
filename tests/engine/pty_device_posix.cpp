// The device's end on POSIX: the master of a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>

#include "pseudo_terminal.h"
#include "pty_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

int MillisLeft(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

PtyDevice::PtyDevice() {
    std::string error;
    std::optional<RawPseudoTerminal> pty = OpenRawPseudoTerminal(error);
    if (!pty) {
        throw std::runtime_error("no pseudo-terminal for the device: " + error);
    }
    master_ = pty->master.Release();
    slavePath_ = std::move(pty->slavePath);
}

PtyDevice::~PtyDevice() {
    Join();
    ::close(master_);
}

Bytes PtyDevice::ReadRaw(std::size_t n, SteadyClock::time_point deadline) {
    Bytes got;
    while (got.size() < n) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) == 0) {
            break;
        }
        if ((p.revents & POLLIN) != 0) {
            std::uint8_t buf[4096];
            const std::size_t want = std::min(n - got.size(), sizeof buf);
            const ssize_t k = ::read(master_, buf, want);
            if (k > 0) {
                got.insert(got.end(), buf, buf + k);
                continue;
            }
            if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            break;
        }
        // Hung up: the host closed its end and nothing is left to read.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            break;
        }
    }
    return got;
}

std::size_t PtyDevice::WriteRaw(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(kDeviceWait.count())) <= 0) {
            break;
        }
    }
    return sent;
}

Bytes PtyDevice::Leftover() {
    Bytes got;
    for (;;) {
        std::uint8_t buf[4096];
        const ssize_t k = ::read(master_, buf, sizeof buf);
        if (k <= 0) {
            return got;
        }
        got.insert(got.end(), buf, buf + k);
    }
}

void PtyDevice::Unplug() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, master_);
    ::close(null);
}

void PtyDevice::Join() {
    if (script_.joinable()) {
        script_.join();
    }
}
