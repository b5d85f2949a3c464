#include "recording_owner.h"

void RecordingOwner::SetStatusText(std::string_view text) {
    std::function<void()> action;
    {
        const std::lock_guard lock(mutex_);
        statuses_.emplace_back(text);
        if (action_ && text == trigger_) {
            action = action_;
        }
    }
    if (action) {
        action();
    }
}

void RecordingOwner::ShowMessageBox(std::string_view text) {
    const std::lock_guard lock(mutex_);
    boxes_.emplace_back(text);
}

void RecordingOwner::JobEnded(DownloadOutcome outcome) {
    const std::lock_guard lock(mutex_);
    outcomes_.push_back(outcome);
}

void RecordingOwner::ProgressMade(const DownloadProgress& progress) {
    const std::lock_guard lock(mutex_);
    progress_.push_back(progress);
}

std::vector<DownloadOutcome> RecordingOwner::Outcomes() const {
    const std::lock_guard lock(mutex_);
    return outcomes_;
}

std::vector<DownloadProgress> RecordingOwner::Progress() const {
    const std::lock_guard lock(mutex_);
    return progress_;
}

std::string RecordingOwner::AppPath() {
    const std::lock_guard lock(mutex_);
    return path_;
}

void RecordingOwner::SetPath(std::string path) {
    const std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

void RecordingOwner::OnStatus(std::string text, std::function<void()> action) {
    const std::lock_guard lock(mutex_);
    trigger_ = std::move(text);
    action_ = std::move(action);
}

std::vector<std::string> RecordingOwner::Statuses() const {
    const std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<std::string> RecordingOwner::Boxes() const {
    const std::lock_guard lock(mutex_);
    return boxes_;
}

std::string RecordingOwner::LastStatus() const {
    const std::lock_guard lock(mutex_);
    return statuses_.empty() ? std::string() : statuses_.back();
}
