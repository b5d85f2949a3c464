#include "job/cli_owner.h"

#include <cstdio>
#include <utility>

CliOwner::CliOwner(std::string imagePath, std::string portName, EventSink& sink)
    : imagePath_(std::move(imagePath)), portName_(std::move(portName)), sink_(sink) {}

void CliOwner::FlushPending() {
    if (pending_) {
        sink_.Status(*pending_);
        pending_.reset();
    }
    if (pendingCause_) {
        ReportOpenFailure(*pendingCause_, portName_);
        pendingCause_.reset();
    }
}

void CliOwner::SetStatusText(std::string_view text) {
    FlushPending();
    if (hold_) {
        // Whether this text ends the job only shows with the next report.
        pending_ = std::string(text);
        return;
    }
    sink_.Status(text);
}

void CliOwner::ShowMessageBox(std::string_view text) {
    FlushPending();
    sink_.Message(text);
}

std::string CliOwner::AppPath() { return imagePath_; }

void CliOwner::PortOpenFailed(const plat::PortError& error) {
    if (hold_) {
        pendingCause_ = error;
        return;
    }
    FlushPending();
    ReportOpenFailure(error, portName_);
}

void CliOwner::JobEnded(DownloadOutcome outcome) {
    if (hold_ && (outcome == DownloadOutcome::kOpenFailed || outcome == DownloadOutcome::kHandshakeFailed)) {
        held_ = HeldFailure{pending_.value_or(std::string(InfoOf(outcome).text)), pendingCause_, outcome};
        pending_.reset();
        pendingCause_.reset();
        return;
    }
    FlushPending();
    held_.reset();
    outcome_ = outcome;
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    sink_.End({outcome, acknowledged_, seconds_});
}

void CliOwner::ReleaseHeldFailure() {
    if (!held_) {
        return;
    }
    const HeldFailure failure = *held_;
    held_.reset();
    const bool hold = std::exchange(hold_, false);
    sink_.Status(failure.status);
    if (failure.cause) {
        ReportOpenFailure(*failure.cause, portName_);
    }
    JobEnded(failure.outcome);
    hold_ = hold;
}

std::optional<DownloadOutcome> CliOwner::HeldOutcome() const {
    return held_ ? std::optional(held_->outcome) : std::nullopt;
}

void CliOwner::ProgressMade(const DownloadProgress& progress) {
    FlushPending();
    acknowledged_ = progress.acknowledged;
    sink_.Progress(progress);
}

void ReportOpenFailure(const plat::PortError& error, const std::string& portName) {
    std::string reason;
    switch (error.kind) {
    case plat::PortErrorKind::kNoSuchDevice: reason = "no such device"; break;
    case plat::PortErrorKind::kInUse: reason = "in use by another program"; break;
    case plat::PortErrorKind::kPermissionDenied:
        reason =
            "permission denied (on Debian the user must be in the 'dialout' group: "
            "sudo adduser $USER dialout, then log in again)";
        break;
    case plat::PortErrorKind::kOther:
    case plat::PortErrorKind::kNone: reason = error.text.empty() ? "failed" : error.text; break;
    }
    const std::string device = error.device.empty() ? portName : error.device;
    std::fprintf(stderr, "pelmora-cli: %s: %s\n", device.c_str(), reason.c_str());
    std::fflush(stderr);
}
