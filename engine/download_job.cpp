#include "download_job.h"

#include "download_sequence.h"
#include "job_flags.h"
#include "link_settings.h"
#include "platform/clock.h"
#include "retrying_owner.h"
#include "serial_link.h"

namespace {

// How often a missing port is looked for; short enough that a stop feels instant.
constexpr std::uint32_t kPortPollMs = 50;

// Milliseconds since it was made, on the engine's clock, without the 32-bit
// tick count's wrap limiting how long a wait may be.
class Elapsed {
public:
    std::uint64_t Ms() {
        const std::uint32_t now = plat::ActiveClock().TickCount();
        total_ += static_cast<std::uint32_t>(now - last_);
        last_ = now;
        return total_;
    }

private:
    std::uint32_t last_ = plat::ActiveClock().TickCount();
    std::uint64_t total_ = 0;
};

void WaitingJob(IDownloadOwner* owner, const JobControl& control) {
    RetryingOwner retrying(*owner);
    const std::uint64_t waitMs = *control.waitMs;
    Elapsed elapsed;
    bool found = false;
    for (;;) {
        if (g_bStop.load()) {
            ReportStop(&retrying);
            return;
        }
        const bool timeLeft = elapsed.Ms() < waitMs;
        if (timeLeft && !control.port->Present()) {
            plat::ActiveClock().Pause(kPortPollMs);
            continue;
        }
        if (!found && control.portFound) {
            control.portFound();
        }
        found = true;
        retrying.HoldRetryableFailures(timeLeft);
        if (Handshake(&retrying) == 0) {
            retrying.HoldRetryableFailures(false);
            DownloadApp(&retrying);
            return;
        }
        if (retrying.Ended()) {
            return;
        }
        ClosePort();
        if (elapsed.Ms() >= waitMs) {
            retrying.ReleaseHeldFailure();
            return;
        }
        if (retrying.HeldOutcome() == DownloadOutcome::kOpenFailed) {
            // Present but not openable yet, as while udev sets its permissions.
            plat::ActiveClock().Pause(kPortPollMs);
        }
    }
}

void UseLinkSettings(const JobControl& control) {
    if (control.port) {
        g_nPort = control.port->ComNumber().value_or(g_nPort);
        g_strPortPath = control.port->ComNumber() ? std::string() : control.port->Name();
    }
    if (control.baud) {
        g_nBaud = static_cast<std::int32_t>(*control.baud);
    }
    g_resetLine = control.resetLine;
}

}  // namespace

bool RunDownloadJob(IDownloadOwner* owner, const JobControl& control) {
    if (g_bBusy.exchange(true)) {
        return false;
    }
    if (control.claimed) {
        control.claimed();
    }
    UseLinkSettings(control);
    if (control.waitMs && control.port) {
        WaitingJob(owner, control);
    } else if (control.stopBeforeFirstByte && g_bStop.load()) {
        ReportStop(owner);
    } else {
        if (control.portFound) {
            control.portFound();
        }
        if (Handshake(owner) == 0) {
            DownloadApp(owner);
        }
    }
    FinishPort();
    g_resetLine.reset();
    g_bBusy.store(false);
    return true;
}

bool RunDownloadJob(IDownloadOwner* owner, const std::function<void()>& claimed) {
    JobControl control;
    control.claimed = claimed;
    return RunDownloadJob(owner, control);
}
