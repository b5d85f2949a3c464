#include "ports/several_ports.h"

#include <thread>

#include "download_outcome.h"
#include "exit_status.h"
#include "job_flags.h"
#include "ports/child_arguments.h"
#include "ports/child_record.h"
#include "ports/live_children.h"
#include "ports/port_child.h"
#include "ports/stop_forwarding.h"
#include "report/success_line.h"

int RunSeveralPorts(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
                    JobSink& sink, RunRecords& records) {
    LiveChildren live;
    std::vector<PortSummary> rows(ports.size());
    std::vector<std::thread> jobs;
    std::atomic<std::size_t> running{ports.size()};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        jobs.emplace_back([&, i] {
            const PortChildRun run =
                RunPortChild(program, JobArguments(options, ports[i], options.waitMs), ports[i], sink, live);
            if (!options.quiet && run.summary.outcome == DownloadOutcome::kSuccess) {
                sink.ErrorLine(ports[i], SuccessText(run.size, run.transferSeconds));
            }
            KeepChildRecord(records, options, run, run.summary.seconds, 1);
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
        allSucceeded = allSucceeded && row.outcome == DownloadOutcome::kSuccess;
    }
    const int status = allSucceeded      ? 0
                       : live.Stopping() ? InfoOf(DownloadOutcome::kStopped).exitStatus
                                         : kExitSomeFailed;
    sink.Summary(rows, status);
    return status;
}
