/*
 * CliOwner receives the download engine's calls for one port and passes status, messages, progress
 * and the end to the JobSink under the port's name. It keeps a reason for a failure, set by a
 * failed open, an explained cause or Explain, and otherwise derived from the outcome when the job
 * ends. JobEnded fills the JobEnd with times measured from construction and from the first
 * progress report. It then writes the reason to standard error when it is flagged to be said.
 */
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
    // The failed open has just been printed by ReportOpenFailure, so this reason is kept without
    // flagging it to be printed again.
    reason_ = error.Describe();
}

void CliOwner::FailureExplained(const FailureCause& cause) {
    reason_ = CauseText(cause);
    reasonToSay_ = true;
}

void CliOwner::JobEnded(DownloadOutcome outcome) {
    outcome_ = outcome;
    const auto now = std::chrono::steady_clock::now();
    seconds_ = std::chrono::duration<double>(now - start_).count();
    // A reason from a failed open, a cause or Explain takes precedence; only a failing outcome
    // without one gets a reason from the outcome, and that one is printed only for a stop.
    if (reason_.empty() && outcome != DownloadOutcome::kSuccess) {
        reason_ = OutcomeReason(outcome, acknowledged_);
        reasonToSay_ = outcome == DownloadOutcome::kStopped;
    }
    end_.outcome = outcome;
    end_.bytes = acknowledged_;
    end_.seconds = seconds_;
    end_.reason = reason_;
    end_.jobSeconds = seconds_;
    // Transfer time runs from the first progress report; a job that never made progress reports 0.
    end_.transferSeconds = firstChunk_ ? std::chrono::duration<double>(now - *firstChunk_).count() : 0.0;
    end_.started = started_;
    sink_.End(portName_, end_);
    // After the end, so that a terminal's bar has given up its line.
    if (reasonToSay_) {
        std::fprintf(stderr, "pelmora-cli: %s: %s\n", portName_.c_str(), reason_.c_str());
        std::fflush(stderr);
    }
}

void CliOwner::ProgressMade(const DownloadProgress& progress) {
    if (!firstChunk_) {
        // Only the first progress report stamps the start of the transfer.
        firstChunk_ = std::chrono::steady_clock::now();
    }
    acknowledged_ = progress.acknowledged;
    sink_.Progress(portName_, progress);
}

void ReportOpenFailure(const plat::PortError& error, const std::string& portName) {
    const std::string text = error.device.empty() ? portName + ": " + error.Cause() : error.Describe();
    std::fprintf(stderr, "pelmora-cli: %s\n", text.c_str());
    std::fflush(stderr);
}
