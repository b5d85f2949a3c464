/*
 * Serves ports without end until stopped, with one thread per port. Each thread repeatedly starts
 * a job that waits up to a day for a board, records and tallies each real attempt, and after a
 * success runs a child watch until the board is removed. Each tally is written only by its own
 * thread and read after the joins, for the summary and the exit status. ForwardStop on the calling
 * thread turns a stop into StopAll on every live child.
 */
#include "ports/station.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "download_outcome.h"
#include "exit_status.h"
#include "os/child_process.h"
#include "ports/child_arguments.h"
#include "ports/live_children.h"
#include "ports/port_child.h"
#include "ports/several_ports.h"
#include "ports/stop_forwarding.h"

namespace {

// The longest wait a job takes; the station simply starts another after it.
constexpr std::uint32_t kBoardWaitSeconds = 86400;
// After a failure, a breath before the board is tried again.
constexpr auto kRetryPause = std::chrono::seconds(1);
// Pause checks for a stop every 50 ms, so a stop cuts a pause short.
constexpr auto kPausePoll = std::chrono::milliseconds(50);

void Pause(const LiveChildren& live, std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (!live.Stopping() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kPausePoll);
    }
}

// Runs the watch that ends when the board has gone; false when stopped first.
// The board has been silent since its download ended at `silentSince`.
bool WaitUntilGone(const std::string& program, const CliOptions& options, const std::string& port, JobSink& sink,
                   LiveChildren& live, std::chrono::steady_clock::time_point silentSince) {
    // The time already spent silent is passed on, so the watch counts from the end of the download
    // rather than from its own start.
    const auto silent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentSince);
    std::string error;
    const std::unique_ptr<ChildProcess> watch = ChildProcess::Start(
        program, UntilGoneArguments(options, port, static_cast<std::uint32_t>(silent.count())), error);
    if (!watch) {
        sink.ErrorLine(port, "pelmora-cli: cannot start " + program + ": " + error);
        return false;
    }
    live.Add(watch.get());
    std::array<char, 512> buffer{};
    std::string errors;
    // Standard error is gathered whole, then shown as one line with trailing newlines trimmed. If
    // it holds only newlines, npos + 1 wraps to 0 and an empty line is sent.
    for (std::size_t n; (n = watch->ReadErrors(buffer)) > 0;) {
        errors.append(buffer.data(), n);
    }
    live.Remove(watch.get());
    const ChildExit exit = watch->Wait();
    if (!errors.empty()) {
        sink.ErrorLine(port, errors.substr(0, errors.find_last_not_of("\r\n") + 1));
    }
    // Only a normal exit with status 0 counts as gone. Anything else makes the caller pause and
    // try again unless stopping.
    return exit.exited && exit.status == 0;
}

void ServePort(const std::string& program, const CliOptions& options, const std::string& port, JobSink& sink,
               ProductionLog* log, RecordWriter* db, LiveChildren& live, StationTally& tally) {
    while (!live.Stopping()) {
        sink.State(port, StationState::kWaiting, tally.done, tally.failed);
        const PortChildRun run =
            RunPortChild(program, JobArguments(options, port, kBoardWaitSeconds), port, sink, live);
        const DownloadOutcome outcome = run.summary.outcome;
        // These outcomes without any transfer mean no board came before the wait ended or the stop
        // came. They are neither recorded nor tallied.
        if (!run.transferStarted && (outcome == DownloadOutcome::kOpenFailed ||
                                     outcome == DownloadOutcome::kHandshakeFailed || outcome == DownloadOutcome::kStopped)) {
            // No board came (in a day, or before the stop): keep waiting unless stopped.
            continue;
        }
        // The board's own time, without the wait for it.
        WriteRecord(log, db, options, run, run.transferSeconds);
        // After a success the port waits in the watch, retried after each pause, until the board
        // has gone or a stop comes.
        if (outcome == DownloadOutcome::kSuccess) {
            ++tally.done;
            sink.State(port, StationState::kDone, tally.done, tally.failed);
            while (!live.Stopping() && !WaitUntilGone(program, options, port, sink, live, run.endedAt)) {
                Pause(live, kRetryPause);
            }
        } else if (outcome != DownloadOutcome::kStopped) {
            ++tally.failed;
            sink.State(port, StationState::kFailed, tally.done, tally.failed);
            Pause(live, kRetryPause);
        }
    }
}

}  // namespace

// The exit status is kExitSomeFailed if any port failed even once during the station, even when
// later boards succeeded. Otherwise it is 0, including after a stop.
int RunStation(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
               JobSink& sink, ProductionLog* log, RecordWriter* db) {
    LiveChildren live;
    std::vector<StationTally> tallies(ports.size());
    std::vector<std::thread> servers;
    std::atomic<std::size_t> running{ports.size()};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        tallies[i].port = ports[i];
        servers.emplace_back([&, i] {
            ServePort(program, options, ports[i], sink, log, db, live, tallies[i]);
            --running;
        });
    }
    ForwardStop(live, [&] { return running.load() == 0; });
    for (std::thread& server : servers) {
        server.join();
    }
    sink.StationSummary(tallies);
    for (const StationTally& tally : tallies) {
        if (tally.failed > 0) {
            return kExitSomeFailed;
        }
    }
    return 0;
}
