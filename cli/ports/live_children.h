#pragma once

#include <mutex>
#include <vector>

#include "os/child_process.h"

// The port jobs running now, so that a stop reaches every one of them,
// including a job that starts while the stop is being handed out.
class LiveChildren {
public:
    void Add(ChildProcess* child);
    void Remove(ChildProcess* child);
    // Stops every job now running and every one added later.
    void StopAll();
    bool Stopping() const;

private:
    mutable std::mutex mutex_;
    std::vector<ChildProcess*> children_;
    bool stopping_ = false;
};
