#include "ports/several_ports.h"

#include <thread>

#include "download_outcome.h"
#include "exit_status.h"
#include "job_flags.h"
#include "ports/child_arguments.h"
#include "ports/live_children.h"
#include "ports/port_child.h"
#include "ports/stop_forwarding.h"

void WriteRecord(ProductionLog* log, const CliOptions& options, const PortChildRun& run, double seconds) {
    if (log == nullptr) {
        return;
    }
    log->Write({run.summary.port, run.device, run.usbSerial, options.image, run.size, run.sha256, run.summary.outcome,
                run.summary.exit, seconds});
}

int RunSeveralPorts(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
                    PortView& view, ProductionLog* log) {
    LiveChildren live;
    std::vector<PortSummary> rows(ports.size());
    std::vector<std::thread> jobs;
    std::atomic<std::size_t> running{ports.size()};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        jobs.emplace_back([&, i] {
            const PortChildRun run =
                RunPortChild(program, JobArguments(options, ports[i], options.waitSeconds), ports[i], view, live);
            WriteRecord(log, options, run, run.summary.seconds);
            rows[i] = run.summary;
            --running;
        });
    }
    ForwardStop(live, [&] { return running.load() == 0; });
    for (std::thread& job : jobs) {
        job.join();
    }
    bool allSucceeded = true;
    for (const PortSummary& row : rows) {
        allSucceeded = allSucceeded && row.exit == 0;
    }
    const int status = allSucceeded      ? 0
                       : live.Stopping() ? InfoOf(DownloadOutcome::kStopped).exitStatus
                                         : kExitSomeFailed;
    view.Summary(rows, status);
    return status;
}
