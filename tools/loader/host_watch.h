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
    // like events that wait unread, so the count of openers behind Arrived
    // and Left can drift when opens and closes come quickly; Closed cannot.
    std::vector<Change> Read();

private:
    HostWatch() = default;

    UniqueFd fd_;
    int openers_ = 0;
};
