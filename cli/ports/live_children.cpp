/*
 * One mutex guards both the list and the stopping flag, so Add and StopAll cannot interleave. A
 * job added after StopAll is stopped by Add itself.
 */
#include "ports/live_children.h"

#include <algorithm>

void LiveChildren::Add(ChildProcess* child) {
    const std::lock_guard lock(mutex_);
    children_.push_back(child);
    if (stopping_) {
        child->Stop();
    }
}

void LiveChildren::Remove(ChildProcess* child) {
    const std::lock_guard lock(mutex_);
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void LiveChildren::StopAll() {
    const std::lock_guard lock(mutex_);
    // Only the first call stops anything; each later call returns at once.
    if (stopping_) {
        return;
    }
    stopping_ = true;
    for (ChildProcess* child : children_) {
        child->Stop();
    }
}

bool LiveChildren::Stopping() const {
    const std::lock_guard lock(mutex_);
    return stopping_;
}
