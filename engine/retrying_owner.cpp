#include "retrying_owner.h"

#include <utility>

void RetryingOwner::FlushPending() {
    if (pending_) {
        owner_.SetStatusText(*pending_);
        pending_.reset();
    }
    if (pendingCause_) {
        owner_.PortOpenFailed(*pendingCause_);
        pendingCause_.reset();
    }
    if (pendingExplanation_) {
        owner_.FailureExplained(*pendingExplanation_);
        pendingExplanation_.reset();
    }
}

void RetryingOwner::SetStatusText(std::string_view text) {
    FlushPending();
    if (hold_) {
        // Whether this text ends the job only shows with the next report.
        pending_ = std::string(text);
        return;
    }
    owner_.SetStatusText(text);
}

void RetryingOwner::ShowMessageBox(std::string_view text) {
    FlushPending();
    owner_.ShowMessageBox(text);
}

void RetryingOwner::PortOpenFailed(const plat::PortError& error) {
    if (hold_) {
        pendingCause_ = error;
        return;
    }
    FlushPending();
    owner_.PortOpenFailed(error);
}

void RetryingOwner::FailureExplained(const FailureCause& cause) {
    if (hold_) {
        pendingExplanation_ = cause;
        return;
    }
    FlushPending();
    owner_.FailureExplained(cause);
}

void RetryingOwner::JobEnded(DownloadOutcome outcome) {
    if (hold_ && (outcome == DownloadOutcome::kOpenFailed || outcome == DownloadOutcome::kHandshakeFailed)) {
        held_ = HeldFailure{pending_.value_or(std::string(InfoOf(outcome).text)), pendingCause_,
                            pendingExplanation_, outcome};
        pending_.reset();
        pendingCause_.reset();
        pendingExplanation_.reset();
        return;
    }
    FlushPending();
    held_.reset();
    ended_ = true;
    owner_.JobEnded(outcome);
}

void RetryingOwner::ReleaseHeldFailure() {
    if (!held_) {
        return;
    }
    const HeldFailure failure = *std::exchange(held_, std::nullopt);
    const bool hold = std::exchange(hold_, false);
    owner_.SetStatusText(failure.status);
    if (failure.cause) {
        owner_.PortOpenFailed(*failure.cause);
    }
    if (failure.explanation) {
        owner_.FailureExplained(*failure.explanation);
    }
    JobEnded(failure.outcome);
    hold_ = hold;
}

std::optional<DownloadOutcome> RetryingOwner::HeldOutcome() const {
    return held_ ? std::optional(held_->outcome) : std::nullopt;
}

void RetryingOwner::ProgressMade(const DownloadProgress& progress) {
    FlushPending();
    owner_.ProgressMade(progress);
}
