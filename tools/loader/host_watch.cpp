#include "host_watch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

std::optional<HostWatch> HostWatch::Start(const std::string& path, std::string& error) {
    HostWatch watch;
    watch.fd_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch.fd_.Valid() || ::inotify_add_watch(watch.fd_.Get(), path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        error = std::string("cannot watch ") + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return watch;
}

std::vector<HostWatch::Change> HostWatch::Read() {
    std::vector<Change> changes;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_OPEN) != 0 && ++openers_ == 1) {
                changes.push_back(Change::Arrived);
            }
            if ((event.mask & IN_CLOSE) != 0) {
                changes.push_back(Change::Closed);
                if (openers_ > 0 && --openers_ == 0) {
                    changes.push_back(Change::Left);
                }
            }
        }
    }
    return changes;
}
