#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "download_owner.h"
#include "report/event_sink.h"

// The command line as owner of a download: hands every report to the event
// sink, keeps the outcome, and says why a port did not open.
//
// While a job may still try again (waiting for a device), a failure to open
// or to handshake is held back instead of ending the job; the last one held
// is reported if no later try succeeds.
class CliOwner final : public IDownloadOwner {
public:
    // `portName` is the port as the user named it, for the cause of a failed open.
    CliOwner(std::string imagePath, std::string portName, EventSink& sink);

    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override;
    void JobEnded(DownloadOutcome outcome) override;
    void ProgressMade(const DownloadProgress& progress) override;
    void PortOpenFailed(const plat::PortError& error) override;

    // Whether open and handshake failures are held back from now on.
    void HoldRetryableFailures(bool hold) { hold_ = hold; }
    // Reports the failure last held back, as the job's end.
    void ReleaseHeldFailure();
    std::optional<DownloadOutcome> HeldOutcome() const;

    // Nothing further is reported once the job has ended.
    bool Ended() const { return outcome_.has_value(); }
    std::optional<DownloadOutcome> Outcome() const { return outcome_; }
    // Seconds from the start to the job's end.
    double Seconds() const { return seconds_; }

private:
    struct HeldFailure {
        std::string status;
        std::optional<plat::PortError> cause;
        DownloadOutcome outcome;
    };
    void FlushPending();

    std::string imagePath_;
    std::string portName_;
    EventSink& sink_;
    bool hold_ = false;
    std::optional<std::string> pending_;  // a status that may be a failure to hold back
    std::optional<plat::PortError> pendingCause_;
    std::optional<HeldFailure> held_;
    std::optional<DownloadOutcome> outcome_;
    std::uint32_t acknowledged_ = 0;
    double seconds_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// One line on standard error: the device path tried (or the port's name
// when no device answers to it) and the reason in words.
void ReportOpenFailure(const plat::PortError& error, const std::string& portName);
