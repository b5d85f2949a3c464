#include "job/cli_owner.h"

#include <cstdio>
#include <utility>

#include "report/cause_text.h"

CliOwner::CliOwner(std::string imagePath, std::string portName, JobSink& sink)
    : imagePath_(std::move(imagePath)), portName_(std::move(portName)), sink_(sink) {}

void CliOwner::SetStatusText(std::string_view text) { sink_.Status(portName_, text); }

void CliOwner::ShowMessageBox(std::string_view text) { sink_.Message(portName_, text); }

std::string CliOwner::AppPath() { return imagePath_; }

void CliOwner::PortOpenFailed(const plat::PortError& error) {
    ReportOpenFailure(error, portName_);
    reason_ = error.text;
}

void CliOwner::FailureExplained(const FailureCause& cause) {
    reason_ = CauseText(cause);
    reasonToSay_ = true;
}

void CliOwner::JobEnded(DownloadOutcome outcome) {
    outcome_ = outcome;
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (reason_.empty() && outcome != DownloadOutcome::kSuccess) {
        reason_ = OutcomeReason(outcome, acknowledged_);
        reasonToSay_ = outcome == DownloadOutcome::kStopped;
    }
    sink_.End(portName_, {outcome, acknowledged_, seconds_, {}, reason_});
    // After the end, so that a terminal's bar has given up its line.
    if (reasonToSay_) {
        std::fprintf(stderr, "pelmora-cli: %s: %s\n", portName_.c_str(), reason_.c_str());
        std::fflush(stderr);
    }
}

void CliOwner::ProgressMade(const DownloadProgress& progress) {
    acknowledged_ = progress.acknowledged;
    sink_.Progress(portName_, progress);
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
