#include "host_watch.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/port_holders.h"

std::optional<HostWatch> HostWatch::Start(const std::string& path, std::string& error) {
    HostWatch watch;
    watch.fd_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch.fd_.Valid() || ::inotify_add_watch(watch.fd_.Get(), path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        error = std::string("cannot watch ") + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    watch.path_ = path;
    return watch;
}

std::vector<HostWatch::Change> HostWatch::Read() {
    std::vector<Change> changes;
    bool leftLast = false;
    Drain(changes, leftLast);
    // Someone may hold the path although the count says nobody does. A host
    // that opens it has its event queued before its descriptor shows, so
    // what came meanwhile is read before the Left is judged: a new arrival
    // or a close is news to weigh again; nothing new while a process holds
    // the path makes the Left the merged opens' miscount.
    while (leftLast && !plat::FindPortHolders(path_).empty()) {
        std::vector<Change> later;
        bool leftAgain = false;
        Drain(later, leftAgain);
        changes.insert(changes.end(), later.begin(), later.end());
        if (std::find(later.begin(), later.end(), Change::Arrived) != later.end()) {
            leftLast = leftAgain;
        } else if (later.empty()) {
            changes.erase(std::find(changes.rbegin(), changes.rend(), Change::Left).base() - 1);
            openers_ = 1;
            leftLast = false;
        }
    }
    return changes;
}

void HostWatch::Drain(std::vector<Change>& changes, bool& leftLast) {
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
            if ((event.mask & IN_OPEN) != 0) {
                leftLast = false;
                if (++openers_ == 1) {
                    changes.push_back(Change::Arrived);
                }
            }
            if ((event.mask & IN_CLOSE) != 0) {
                changes.push_back(Change::Closed);
                if (openers_ > 0 && --openers_ == 0) {
                    changes.push_back(Change::Left);
                    leftLast = true;
                }
            }
        }
    }
}
