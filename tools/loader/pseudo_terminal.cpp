#include "pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Call right after the failing step, before anything else can change errno.
std::string Failed(const std::string& what) {
    const int err = errno;
    return what + " failed: " + std::strerror(err);
}

}  // namespace

std::optional<RawPseudoTerminal> OpenRawPseudoTerminal(std::string& error) {
    RawPseudoTerminal pty;
    pty.master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.master.Valid()) {
        error = Failed("posix_openpt");
        return std::nullopt;
    }
    const int master = pty.master.Get();
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        error = Failed("setting up the pseudo-terminal");
        return std::nullopt;
    }
    pty.slavePath = name;

    // Raw before a host can open it: a host that reads before configuring the
    // line must not see echo or line editing.
    termios tio{};
    if (::tcgetattr(master, &tio) != 0) {
        error = Failed("tcgetattr");
        return std::nullopt;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(master, TCSANOW, &tio) != 0) {
        error = Failed("tcsetattr");
        return std::nullopt;
    }
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = Failed("fcntl");
        return std::nullopt;
    }
    return pty;
}

std::optional<PseudoTerminal> PseudoTerminal::Open(std::string& error) {
    std::optional<RawPseudoTerminal> raw = OpenRawPseudoTerminal(error);
    if (!raw) {
        return std::nullopt;
    }
    PseudoTerminal pty;
    pty.master_ = std::move(raw->master);
    pty.slavePath_ = std::move(raw->slavePath);
    pty.ownSlave_.Reset(::open(pty.slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!pty.ownSlave_.Valid()) {
        error = Failed("opening " + pty.slavePath_);
        return std::nullopt;
    }
    return pty;
}

std::size_t PseudoTerminal::Unread() const {
    int queued = 0;
    if (!ownSlave_.Valid() || ::ioctl(ownSlave_.Get(), FIONREAD, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<std::size_t>(queued);
}

void PseudoTerminal::ClearExclusive() const {
    if (ownSlave_.Valid()) {
        ::ioctl(ownSlave_.Get(), TIOCNXCL);
    }
}

void PseudoTerminal::Close() {
    ownSlave_.Reset();
    master_.Reset();
}
