#pragma once

#include <optional>
#include <string>
#include <vector>

#include "unique_fd.h"

// Notices hosts opening and closing the device path. The device's own slave
// descriptor keeps the master from seeing a hangup, so this is how the
// device learns that a host has come or gone.
class HostWatch {
public:
    enum class Change { Arrived, Closed, Left };

    // Watches `path`, which the caller has already opened itself (its own
    // opening is not counted). Nothing, with the reason, when the system
    // cannot watch it.
    static std::optional<HostWatch> Start(const std::string& path, std::string& error);

    // Readable when there is news.
    int Fd() const { return fd_.Get(); }

    // Reads the news: Arrived when the first host opens the path, Closed
    // for every close, Left when the last one closes it. The system merges
    // like events that wait unread (two hosts opening at once are one open),
    // so the count of openers can fall to nothing while a host still holds
    // the path: a Left stands only when no other process holds it then.
    std::vector<Change> Read();

private:
    HostWatch() = default;

    // Appends the events waiting now; `leftLast` tells whether the last one
    // that moved the count was a Left.
    void Drain(std::vector<Change>& changes, bool& leftLast);

    UniqueFd fd_;
    std::string path_;
    int openers_ = 0;
};
