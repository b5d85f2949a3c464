#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "download_owner.h"
#include "report/job_sink.h"

// The command line as owner of a download: hands every report to the sink,
// keeps the outcome, and says why a port did not open or a job failed.
class CliOwner final : public IDownloadOwner {
public:
    // `portName` is the port as the user named it, for the sink and the cause of a failed open.
    CliOwner(std::string imagePath, std::string portName, JobSink& sink);

    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override;
    void JobEnded(DownloadOutcome outcome) override;
    void ProgressMade(const DownloadProgress& progress) override;
    void PortOpenFailed(const plat::PortError& error) override;
    void FailureExplained(const FailureCause& cause) override;
    // The reason of a job refused before the engine saw it, already said on standard error.
    void Explain(std::string reason) { reason_ = std::move(reason); }

    std::optional<DownloadOutcome> Outcome() const { return outcome_; }
    // Seconds from the start to the job's end.
    double Seconds() const { return seconds_; }
    // The job's end as the sink got it; valid once there is an outcome.
    const JobEnd& End() const { return end_; }

private:
    std::string imagePath_;
    std::string portName_;
    JobSink& sink_;
    std::optional<DownloadOutcome> outcome_;
    std::string reason_;
    bool reasonToSay_ = false;  // not yet on standard error
    std::uint32_t acknowledged_ = 0;
    double seconds_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    std::optional<std::chrono::steady_clock::time_point> firstChunk_;
    JobEnd end_;
};

// One line on standard error: the device path tried (or the port's name
// when no device answers to it) and the reason in words.
void ReportOpenFailure(const plat::PortError& error, const std::string& portName);
