#include "recording_owner.h"

void RecordingOwner::SetStatusText(std::string_view text) {
    std::vector<std::function<void()>> due;
    {
        const std::lock_guard lock(mutex_);
        statuses_.emplace_back(text);
        for (const auto& [trigger, action] : actions_) {
            if (text == trigger) {
                due.push_back(action);
            }
        }
    }
    for (const std::function<void()>& action : due) {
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

void RecordingOwner::FailureExplained(const FailureCause& cause) {
    const std::lock_guard lock(mutex_);
    causes_.push_back(cause);
    explainedAfterEnd_ = explainedAfterEnd_ || !outcomes_.empty();
}

std::vector<FailureCause> RecordingOwner::Causes() const {
    const std::lock_guard lock(mutex_);
    return causes_;
}

bool RecordingOwner::ExplainedAfterEnd() const {
    const std::lock_guard lock(mutex_);
    return explainedAfterEnd_;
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
    actions_.emplace_back(std::move(text), std::move(action));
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
