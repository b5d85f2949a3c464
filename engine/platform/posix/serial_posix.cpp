// A serial line on POSIX systems, through termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "../com_names.h"
#include "../serial_port.h"
#include "baud_rates.h"
#include "custom_baud_linux.h"
#include "open_failure.h"
#include "port_holders.h"
#include "stop_wake_posix.h"

namespace plat {
namespace {

// How long a blocked write waits before it looks at the stop flag again.
constexpr int kWriteSliceMs = 5;

// EIO and ENXIO are what a read or write gets once a USB adapter is
// unplugged or a pseudo-terminal's other end has closed.
IoFailure FailureFor(int code) {
    return {code, code == EIO || code == ENXIO || code == ENODEV, std::strerror(code)};
}

class PosixSerialPort final : public SerialPort {
public:
    ~PosixSerialPort() override { Close(); }
    PosixSerialPort() = default;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool Open(const PortName& name, PortError& error) override {
        Close();
        device_ = name.path;
        if (name.comNumber) {
            const std::optional<ComPortInfo> info = ResolveComPort(*name.comNumber);
            if (!info) {
                error = OpenFailure(ENOENT, "COM" + std::to_string(*name.comNumber));
                error.detail = ComLinkTrouble(*name.comNumber);
                return false;
            }
            device_ = info->device;
        }
        const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = OpenFailure(errno, device_);
            return false;
        }
        if (::isatty(fd) == 0) {
            error = OpenFailure(ENOTTY, device_);
            ::close(fd);
            return false;
        }
        // No sharing, as on Windows. TIOCEXCL does not hold for root, so the
        // advisory lock is what makes a second opener fail with "busy".
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = OpenFailure(errno, device_);
            ::close(fd);
            return false;
        }
        // Terminal programs take neither lock: they are found by what they
        // have open and by their lock files. Sharing the line with one would
        // split the device's replies between us.
        if (const std::vector<PortHolder> others = FindPortHolders(device_); !others.empty()) {
            error = HeldByOthers(device_, others);
            ::close(fd);
            return false;
        }
        ::ioctl(fd, TIOCEXCL);
        fd_ = fd;
        return true;
    }

    bool Configure(const LineConfig& line, PortError& error) override {
        if (!ApplyLine(line)) {
            error = OpenFailure(errno, device_);
            return false;
        }
        SetLowLatency();
        return true;
    }

    void Purge() override { ::tcflush(fd_, TCIOFLUSH); }

    bool Read(std::span<std::uint8_t> buf, std::size_t& got) override {
        got = 0;
        if (buf.empty()) {
            return true;
        }
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        // 0 is end of file: the adapter was unplugged or the other end closed.
        failure_ = n == 0 ? IoFailure{0, true, "end of file"} : FailureFor(errno);
        return false;
    }

    // A stop wakes the wait too: the caller then finds the flag set.
    bool WaitReadable(std::uint32_t ms) override {
        std::array<pollfd, 2> p{pollfd{fd_, POLLIN, 0}, pollfd{WakeFd(), POLLIN, 0}};
        const timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        if (::ppoll(p.data(), p.size(), &limit, nullptr) <= 0) {
            return false;
        }
        if ((p[1].revents & POLLIN) != 0) {
            DrainWakes();
            return true;
        }
        return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override {
        using SteadyClock = std::chrono::steady_clock;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + sent, data.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                failure_ = FailureFor(errno);
                return false;
            }
            // The device is not taking bytes: wait in slices, so that a stop
            // ends the wait at once rather than after the whole time-out.
            if (stop.load()) {
                failure_ = {0, false, "stopped"};
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) {
                errno = ETIMEDOUT;
                failure_ = FailureFor(errno);
                return false;
            }
            std::array<pollfd, 2> p{pollfd{fd_, POLLOUT, 0}, pollfd{WakeFd(), POLLIN, 0}};
            const int waitMs = static_cast<int>(std::min<long long>(left.count(), kWriteSliceMs));
            if (::poll(p.data(), p.size(), waitMs) < 0 && errno != EINTR) {
                failure_ = FailureFor(errno);
                return false;
            }
            if ((p[1].revents & POLLIN) != 0) {
                DrainWakes();
            }
            if ((p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p[0].revents & POLLOUT) == 0) {
                failure_ = {0, true, "hung up"};
                return false;
            }
        }
        return true;
    }

    bool SetModemLine(ModemLine line, bool raised, PortError& error) override {
        int bits = line == ModemLine::kDtr ? TIOCM_DTR : TIOCM_RTS;
        if (::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
            return true;
        }
        error = PortError{PortErrorKind::kOther, errno, device_, std::strerror(errno), {}};
        return false;
    }

    void Close() override {
        if (fd_ < 0) {
            return;
        }
        RestoreLatency();
        // The exclusive mark outlives the close on a pseudo-terminal whose
        // other end stays open; left there, nobody but root could reopen it.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }

    PortHandle Handle() const override { return fd_ < 0 ? kInvalidPort : fd_; }

    IoFailure LastIoFailure() const override { return failure_; }

private:
    bool ApplyLine(const LineConfig& line) {
        if (line.baud == 0) {
            errno = EINVAL;
            return false;
        }
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) {
            return false;
        }
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        tio.c_cflag |= CLOCAL | CREAD;
        switch (line.dataBits) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
        }
        if (line.parity != Parity::kNone) {
            tio.c_cflag |= PARENB;
            if (line.parity == Parity::kOdd) {
                tio.c_cflag |= PARODD;
            }
        }
        if (line.stopBits == StopBits::kTwo) {
            tio.c_cflag |= CSTOPB;
        }
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // With O_NONBLOCK, VMIN 1 makes "nothing yet" EAGAIN, so that a read
        // of 0 bytes can only mean the device has gone.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        const std::optional<speed_t> standard = BaudToSpeed(line.baud);
        const speed_t speed = standard.value_or(B38400);
        if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
            ::tcsetattr(fd_, TCSANOW, &tio) != 0) {
            return false;
        }
        if (!standard && !SetCustomBaud(fd_, line.baud)) {
            return false;
        }
        int lines = (line.raiseDtr ? TIOCM_DTR : 0) | (line.raiseRts ? TIOCM_RTS : 0);
        // A pseudo-terminal has no modem lines and answers ENOTTY.
        return lines == 0 || ::ioctl(fd_, TIOCMBIS, &lines) == 0 || errno == ENOTTY || errno == EINVAL;
    }

    // USB adapters hold received bytes for a latency timer (16 ms on FTDI
    // chips) before passing them on; every reply would wait that long. Where
    // the driver offers low-latency mode (FTDI: a 1 ms timer) it is used;
    // pseudo-terminals and other drivers refuse it, and that is fine.
    void SetLowLatency() {
#ifdef TIOCGSERIAL
        serial_struct serial{};
        if (savedSerialFlags_ || ::ioctl(fd_, TIOCGSERIAL, &serial) != 0) {
            return;
        }
        const int before = serial.flags;
        serial.flags |= static_cast<int>(ASYNC_LOW_LATENCY);
        if (serial.flags != before && ::ioctl(fd_, TIOCSSERIAL, &serial) == 0) {
            savedSerialFlags_ = before;
        }
#endif
    }

    // The port goes back to the mode it had for the next program.
    void RestoreLatency() {
#ifdef TIOCGSERIAL
        serial_struct serial{};
        if (savedSerialFlags_ && ::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
            serial.flags = *savedSerialFlags_;
            ::ioctl(fd_, TIOCSSERIAL, &serial);
        }
#endif
        savedSerialFlags_.reset();
    }

    int fd_ = -1;
    IoFailure failure_;
    std::string device_;
    std::optional<int> savedSerialFlags_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSystemSerialPort() { return std::make_unique<PosixSerialPort>(); }

}  // namespace plat
