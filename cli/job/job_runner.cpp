#include "job/job_runner.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "download_sequence.h"
#include "job_flags.h"
#include "link_settings.h"
#include "platform/com_names.h"
#include "report/port_text.h"
#include "serial_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a missing port is looked for; short enough that Ctrl-C feels instant.
constexpr auto kPortPollPeriod = std::chrono::milliseconds(50);

void AnnouncePort(const JobTarget& target) {
    if (!target.announcePort || !target.devicePath.empty()) {
        return;
    }
    if (const std::optional<plat::ComPortInfo> port = plat::ResolveComPort(target.comNumber)) {
        const std::string line = PortIdentity(*port);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

bool PortPresent(const JobTarget& target) {
    if (target.devicePath.empty()) {
        return plat::ResolveComPort(target.comNumber).has_value();
    }
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(target.devicePath), ec);
}

void ReportStop(CliOwner& owner) {
    g_bStop.store(false);
    owner.SetStatusText(InfoOf(DownloadOutcome::kStopped).text);
    owner.JobEnded(DownloadOutcome::kStopped);
}

void WaitingJob(const JobTarget& target, CliOwner& owner) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(*target.waitSeconds);
    bool announced = false;
    for (;;) {
        if (g_bStop.load()) {
            ReportStop(owner);
            return;
        }
        const bool timeLeft = Clock::now() < deadline;
        if (timeLeft && !PortPresent(target)) {
            std::this_thread::sleep_for(kPortPollPeriod);
            continue;
        }
        if (!announced) {
            AnnouncePort(target);
            announced = true;
        }
        owner.HoldRetryableFailures(timeLeft);
        if (Handshake(&owner) == 0) {
            owner.HoldRetryableFailures(false);
            DownloadApp(&owner);
            return;
        }
        if (owner.Ended()) {
            return;
        }
        ClosePort();
        if (Clock::now() >= deadline) {
            owner.ReleaseHeldFailure();
            return;
        }
        if (owner.HeldOutcome() == DownloadOutcome::kOpenFailed) {
            // Present but not openable yet, as while udev sets its permissions.
            std::this_thread::sleep_for(kPortPollPeriod);
        }
    }
}

}  // namespace

std::string PortName(const JobTarget& target) {
    return target.devicePath.empty() ? "COM" + std::to_string(target.comNumber) : target.devicePath;
}

std::string DeviceOf(const JobTarget& target) {
    if (!target.devicePath.empty()) {
        return target.devicePath;
    }
    const std::optional<plat::ComPortInfo> port = plat::ResolveComPort(target.comNumber);
    return port ? port->device : std::string();
}

bool RunJob(const JobTarget& target, CliOwner& owner) {
    if (g_bBusy.exchange(true)) {
        return false;
    }
    g_nPort = target.comNumber;
    g_strPortPath = target.devicePath;
    g_nBaud = static_cast<std::int32_t>(target.baud);
    if (target.waitSeconds) {
        WaitingJob(target, owner);
    } else if (g_bStop.load()) {
        // Stopped while the image was being checked: the device is never woken.
        ReportStop(owner);
    } else {
        AnnouncePort(target);
        if (Handshake(&owner) == 0) {
            DownloadApp(&owner);
        }
    }
    FinishPort();
    g_bBusy.store(false);
    return true;
}
