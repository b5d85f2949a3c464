// Serial devices on POSIX systems, through termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "../com_names.h"
#include "../serial_port.h"
#include "baud_rates.h"
#include "custom_baud_linux.h"

namespace plat {
namespace {

static_assert(sizeof(termios) <= sizeof(PortState::native), "termios must fit in PortState::native");

class PosixSerialPort final : public SerialPort {
public:
    PortHandle Create(const char* name) override {
        std::string path = name;
        if (const std::optional<int> number = ParseComName(name)) {
            const std::optional<ComPortInfo> info = ResolveComPort(*number);
            if (!info) {
                errno = ENOENT;
                return kInvalidPort;
            }
            path = info->device;
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return kInvalidPort;
        }
        // No sharing, as on Windows. TIOCEXCL does not hold for root, so the
        // advisory lock is what makes a second opener fail with "busy".
        if (::isatty(fd) == 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return kInvalidPort;
        }
        ::ioctl(fd, TIOCEXCL);
        const std::lock_guard lock(mutex_);
        timeouts_[fd] = PortTimeouts{};
        return fd;
    }

    bool SetupQueues(PortHandle, std::uint32_t, std::uint32_t) override {
        // The tty layer sizes its own queues.
        return true;
    }

    bool Purge(PortHandle h) override { return ::tcflush(Fd(h), TCIOFLUSH) == 0; }

    bool GetTimeouts(PortHandle h, PortTimeouts& t) override {
        const std::lock_guard lock(mutex_);
        const auto it = timeouts_.find(Fd(h));
        if (it == timeouts_.end()) {
            return false;
        }
        t = it->second;
        return true;
    }

    bool SetTimeouts(PortHandle h, const PortTimeouts& t) override {
        const std::lock_guard lock(mutex_);
        timeouts_[Fd(h)] = t;
        return true;
    }

    bool GetState(PortHandle h, PortState& s) override {
        termios tio{};
        if (::tcgetattr(Fd(h), &tio) != 0) {
            return false;
        }
        std::memcpy(s.native, &tio, sizeof tio);
        s.baudRate = SpeedToBaud(::cfgetospeed(&tio));
        switch (tio.c_cflag & CSIZE) {
        case CS5: s.byteSize = 5; break;
        case CS6: s.byteSize = 6; break;
        case CS7: s.byteSize = 7; break;
        default: s.byteSize = 8; break;
        }
        s.fParity = (tio.c_cflag & PARENB) != 0;
        s.parity = s.fParity ? ((tio.c_cflag & PARODD) != 0 ? 1 : 2) : 0;
        s.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 0;
        s.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
        s.fOutX = (tio.c_iflag & IXON) != 0;
        s.fInX = (tio.c_iflag & IXOFF) != 0;
        s.xonChar = static_cast<char>(tio.c_cc[VSTART]);
        s.xoffChar = static_cast<char>(tio.c_cc[VSTOP]);
        return true;
    }

    bool SetState(PortHandle h, const PortState& s) override {
        const int fd = Fd(h);
        if (s.baudRate == 0) {
            errno = EINVAL;
            return false;
        }
        const std::optional<speed_t> standard = BaudToSpeed(s.baudRate);
        const speed_t speed = standard.value_or(B38400);
        termios tio{};
        std::memcpy(&tio, s.native, sizeof tio);
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        tio.c_cflag |= CLOCAL | CREAD;
        switch (s.byteSize) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
        }
        if (s.fParity && s.parity != 0) {
            tio.c_cflag |= PARENB;
            if (s.parity == 1) {
                tio.c_cflag |= PARODD;
            }
        }
        if (s.stopBits == 2) {
            tio.c_cflag |= CSTOPB;
        }
        if (s.fOutxCtsFlow) {
            tio.c_cflag |= CRTSCTS;
        }
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        if (s.fOutX) {
            tio.c_iflag |= IXON;
        }
        if (s.fInX) {
            tio.c_iflag |= IXOFF;
        }
        tio.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
        // With O_NONBLOCK, VMIN 1 makes "nothing yet" EAGAIN, so that a read
        // of 0 bytes can only mean the device has gone.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
            return false;
        }
        if (!standard && !SetCustomBaud(fd, s.baudRate)) {
            return false;
        }
        int lines = 0;
        if (s.fDtrControl == kDtrControlEnable) {
            lines |= TIOCM_DTR;
        }
        if (s.fRtsControl == kRtsControlEnable) {
            lines |= TIOCM_RTS;
        }
        // A pseudo-terminal has no modem lines and answers ENOTTY.
        if (lines != 0 && ::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
            return false;
        }
        return true;
    }

    void ClearError(PortHandle) override {
        // termios reports no sticky line-error state to clear.
    }

    bool Read(PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) override {
        got = 0;
        if (buf.empty()) {
            return true;
        }
        const ssize_t n = ::read(Fd(h), buf.data(), buf.size());
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        // 0 is end of file: the adapter was unplugged or the other end closed.
        return false;
    }

    bool Write(PortHandle h, std::span<const std::uint8_t> data) override {
        const int fd = Fd(h);
        PortTimeouts t;
        GetTimeouts(h, t);
        const std::uint64_t limitMs = std::uint64_t{t.writeTotalMultiplier} * data.size() + t.writeTotalConstant;
        using SteadyClock = std::chrono::steady_clock;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::write(fd, data.data() + sent, data.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (limitMs != 0 && left.count() <= 0) {
                errno = ETIMEDOUT;
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            const int waitMs = limitMs == 0 ? -1 : static_cast<int>(std::min<long long>(left.count(), 1000));
            if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) {
                return false;
            }
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
                return false;
            }
        }
        return true;
    }

    void WaitReadable(PortHandle h, std::uint32_t micros) override {
        pollfd p{Fd(h), POLLIN, 0};
        const timespec limit{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
        ::ppoll(&p, 1, &limit, nullptr);
    }

    void Close(PortHandle h) override {
        const int fd = Fd(h);
        {
            const std::lock_guard lock(mutex_);
            timeouts_.erase(fd);
        }
        // The exclusive mark outlives the close on a pseudo-terminal whose
        // other end stays open; left there, nobody but root could reopen it.
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }

private:
    static int Fd(PortHandle h) { return static_cast<int>(h); }

    std::mutex mutex_;
    std::unordered_map<int, PortTimeouts> timeouts_;
};

}  // namespace

SerialPort& SystemSerialPort() {
    static PosixSerialPort port;
    return port;
}

}  // namespace plat
