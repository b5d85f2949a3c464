/*
 * Turns a JobTarget into the engine's JobControl and runs one download for a CliOwner; once the
 * port is found, the COM port's identity may be written to standard error.
 */
#include "job/job_runner.h"

#include <cstdio>

#include "download_job.h"
#include "platform/com_names.h"
#include "report/port_text.h"

namespace {

void AnnouncePort(const JobTarget& target) {
    // Only a target named by COM number is announced, and only with announcePort set; a number
    // ResolveComPort cannot resolve prints nothing.
    if (!target.announcePort || !target.port.ComNumber()) {
        return;
    }
    if (const std::optional<plat::ComPortInfo> port = plat::ResolveComPort(*target.port.ComNumber())) {
        const std::string line = PortIdentity(*port);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

}  // namespace

bool RunJob(const JobTarget& target, CliOwner& owner) {
    JobControl control;
    control.port = target.port;
    control.baud = target.baud;
    control.waitMs = target.waitMs;
    // The callback holds target by reference, which stays valid while RunDownloadJob runs within
    // this call.
    control.portFound = [&target] { AnnouncePort(target); };
    control.stopBeforeFirstByte = true;
    control.resetLine = target.resetLine;
    return RunDownloadJob(&owner, control);
}
