/*
 * Records statuses and message boxes under one mutex. SetStatusText also wakes WaitForStatus,
 * whose predicate searches the whole list, so a status reported before the wait began still
 * counts.
 */
#include "recording_owner.h"

#include <algorithm>
#include <utility>

RecordingOwner::RecordingOwner(std::string appPath) : appPath_(std::move(appPath)) {}

void RecordingOwner::SetStatusText(std::string_view text) {
    {
        const std::lock_guard lock(mutex_);
        statuses_.emplace_back(text);
    }
    // Notified after the lock is released, so a woken waiter need not block on the mutex at once.
    changed_.notify_all();
}

void RecordingOwner::ShowMessageBox(std::string_view text) {
    // Message boxes wake no waiter; only statuses are waited for.
    const std::lock_guard lock(mutex_);
    messageBoxes_.emplace_back(text);
}

std::string RecordingOwner::AppPath() {
    const std::lock_guard lock(mutex_);
    return appPath_;
}

std::vector<std::string> RecordingOwner::Statuses() const {
    const std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<std::string> RecordingOwner::MessageBoxes() const {
    const std::lock_guard lock(mutex_);
    return messageBoxes_;
}

bool RecordingOwner::WaitForStatus(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return std::find(statuses_.begin(), statuses_.end(), text) != statuses_.end(); });
}
