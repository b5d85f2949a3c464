#pragma once

#include <optional>
#include <string>

#include "download_owner.h"

// Stands between a job that may try again (waiting for its device) and the
// owner. While tries are left, a failure to open or to handshake is held back
// instead of ending the job; the last one held is reported if no later try
// succeeds. Everything else passes straight through, in its order.
class RetryingOwner final : public IDownloadOwner {
public:
    explicit RetryingOwner(IDownloadOwner& owner) : owner_(owner) {}

    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override { return owner_.AppPath(); }
    void JobEnded(DownloadOutcome outcome) override;
    void ProgressMade(const DownloadProgress& progress) override;
    void PortOpenFailed(const plat::PortError& error) override;
    void FailureExplained(const FailureCause& cause) override;

    // Whether open and handshake failures are held back from now on.
    void HoldRetryableFailures(bool hold) { hold_ = hold; }
    // Reports the failure last held back, as the job's end.
    void ReleaseHeldFailure();
    std::optional<DownloadOutcome> HeldOutcome() const;
    // The owner has been told how the job ended.
    bool Ended() const { return ended_; }

private:
    struct HeldFailure {
        std::string status;
        std::optional<plat::PortError> cause;
        std::optional<FailureCause> explanation;
        DownloadOutcome outcome;
    };
    void FlushPending();

    IDownloadOwner& owner_;
    bool hold_ = false;
    bool ended_ = false;
    std::optional<std::string> pending_;  // a status that may be a failure to hold back
    std::optional<plat::PortError> pendingCause_;
    std::optional<FailureCause> pendingExplanation_;
    std::optional<HeldFailure> held_;
};
