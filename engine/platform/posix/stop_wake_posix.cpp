// A self-pipe: writing a byte is async-signal-safe, and a poll that includes
// the read end returns as soon as a stop has been asked for.
#include "stop_wake_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "../stop_wake.h"

namespace plat {
namespace {

struct WakePipe {
    std::array<int, 2> fds{-1, -1};

    // Made before main, so that a signal handler never has to create it.
    WakePipe() {
        if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            fds = {-1, -1};
        }
    }
    ~WakePipe() {
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
};

WakePipe s_pipe;

}  // namespace

void WakeWaits() {
    if (s_pipe.fds[1] >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up: nothing is lost.
        [[maybe_unused]] const ssize_t n = ::write(s_pipe.fds[1], &byte, 1);
    }
}

int WakeFd() { return s_pipe.fds[0]; }

void DrainWakes() {
    std::array<char, 64> sink{};
    while (s_pipe.fds[0] >= 0 && ::read(s_pipe.fds[0], sink.data(), sink.size()) > 0) {
    }
}

}  // namespace plat
