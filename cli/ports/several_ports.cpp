/*
 * Runs one child job per port, each on its own thread, while the calling thread forwards a stop to
 * the live children until every job has ended. Each finished job is written to the log and the
 * database, and its summary is stored at its port's index. After all threads are joined, the exit
 * status is derived from those rows and passed to the sink's summary.
 */
#include "ports/several_ports.h"

#include <thread>

#include "download_outcome.h"
#include "exit_status.h"
#include "job_flags.h"
#include "ports/child_arguments.h"
#include "ports/live_children.h"
#include "ports/port_child.h"
#include "ports/stop_forwarding.h"
#include "report/run_identity.h"

bool WriteRecord(ProductionLog* log, RecordWriter* db, const CliOptions& options, const PortChildRun& run,
                 double seconds) {
    // The log, when present, gets a short line, and the database, when present, a full record. The
    // result is the database write's, or true when there is no database.
    const OutcomeInfo& info = InfoOf(run.summary.outcome);
    if (log != nullptr) {
        log->Write({run.summary.port, run.device, run.usbSerial, options.image, run.size, run.sha256,
                    std::string(info.jsonName), info.exitStatus, seconds});
    }
    if (db == nullptr) {
        return true;
    }
    ProductionRecord record = NextRecord();
    record.port = run.summary.port;
    record.device = run.device;
    record.usbSerial = run.usbSerial;
    record.image = AbsoluteImagePath(options.image);
    record.size = run.size;
    record.sha256 = run.sha256;
    record.baud = options.baud;
    record.outcome = info.jsonName;
    record.exit = info.exitStatus;
    record.seconds = seconds;
    record.jobSeconds = run.summary.seconds;
    record.transferSeconds = run.transferSeconds;
    // started is worked back from the record's ended time by the job's seconds: an ended time
    // minus 4.5 s gives the start.
    record.started = record.ended - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        std::chrono::duration<double>(run.summary.seconds));
    return db->Write(record);
}

int RunSeveralPorts(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
                    JobSink& sink, ProductionLog* log, RecordWriter* db) {
    LiveChildren live;
    // Each thread writes only its own row, so the rows need no lock.
    std::vector<PortSummary> rows(ports.size());
    std::vector<std::thread> jobs;
    // running counts down as jobs finish. ForwardStop's predicate uses it to know when every job
    // is done.
    std::atomic<std::size_t> running{ports.size()};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        jobs.emplace_back([&, i] {
            const PortChildRun run =
                RunPortChild(program, JobArguments(options, ports[i], options.waitSeconds), ports[i], sink, live);
            WriteRecord(log, db, options, run, run.summary.seconds);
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
    // Examples: every job succeeds gives 0. One failure with no stop gives kExitSomeFailed. Any
    // non-success after a stop gives the stop status, even when that job failed for another
    // reason.
    const int status = allSucceeded      ? 0
                       : live.Stopping() ? InfoOf(DownloadOutcome::kStopped).exitStatus
                                         : kExitSomeFailed;
    sink.Summary(rows, status);
    return status;
}
