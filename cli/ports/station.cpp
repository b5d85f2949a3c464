#include "ports/station.h"

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "download_outcome.h"
#include "exit_status.h"
#include "os/child_process.h"
#include "ports/child_arguments.h"
#include "ports/child_record.h"
#include "ports/live_children.h"
#include "ports/port_child.h"
#include "ports/port_selection.h"
#include "ports/several_ports.h"
#include "ports/stop_forwarding.h"
#include "report/success_line.h"

namespace {

// The longest wait a job takes; the station simply starts another after it.
constexpr std::uint32_t kBoardWaitMs = 86400 * 1000;
// After a failure, a breath before the board is tried again.
constexpr auto kRetryPause = std::chrono::seconds(1);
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
    for (std::size_t n; (n = watch->ReadErrors(buffer)) > 0;) {
        errors.append(buffer.data(), n);
    }
    live.Remove(watch.get());
    const ChildExit exit = watch->Wait();
    if (!errors.empty()) {
        sink.ErrorLine(port, errors.substr(0, errors.find_last_not_of("\r\n") + 1));
    }
    return exit.exited && exit.status == 0;
}

// Serves one port board after board. A board counts once: done when it was
// loaded and its record kept, failed when it failed `options.tries` times in
// a row (or its record could not be kept); either way the port then waits
// until the board has gone before it serves the next one.
void ServePort(const std::string& program, const CliOptions& options, const std::string& port, JobSink& sink,
               RunRecords& records, LiveChildren& live, StationTally& tally) {
    unsigned attempt = 0;  // of the board on the port now
    while (!live.Stopping()) {
        sink.State(port, StationState::kWaiting, tally.done, tally.failed);
        const PortChildRun run = RunPortChild(program, JobArguments(options, port, kBoardWaitMs), port, sink, live);
        const DownloadOutcome outcome = run.summary.outcome;
        if (!run.transferStarted && (outcome == DownloadOutcome::kOpenFailed ||
                                     outcome == DownloadOutcome::kHandshakeFailed || outcome == DownloadOutcome::kStopped)) {
            // No board came (in a day, or before the stop): keep waiting unless stopped.
            attempt = 0;
            continue;
        }
        ++attempt;
        // The board's own time, without the wait for it.
        const bool kept = KeepChildRecord(records, options, run, run.transferSeconds, attempt);
        if (outcome == DownloadOutcome::kStopped) {
            continue;
        }
        if (outcome == DownloadOutcome::kSuccess && kept) {
            if (!options.quiet) {
                sink.ErrorLine(port, SuccessText(run.size, run.transferSeconds));
            }
            ++tally.done;
            sink.State(port, StationState::kDone, tally.done, tally.failed);
        } else if (outcome == DownloadOutcome::kSuccess || attempt >= options.tries) {
            if (outcome == DownloadOutcome::kSuccess) {
                sink.ErrorLine(port, "pelmora-cli: the board was loaded but its record was not kept: counted as failed");
            }
            ++tally.failed;
            sink.State(port, StationState::kFailed, tally.done, tally.failed);
            sink.State(port, StationState::kRemove, tally.done, tally.failed);
        } else {
            // Another try at the same board, after a breath.
            Pause(live, kRetryPause);
            continue;
        }
        attempt = 0;
        while (!live.Stopping() && !WaitUntilGone(program, options, port, sink, live, run.endedAt)) {
            Pause(live, kRetryPause);
        }
    }
}

}  // namespace

int RunStation(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
               JobSink& sink, RunRecords& records) {
    LiveChildren live;
    // A deque: the servers hold their tally while ports that turn up add theirs.
    std::deque<StationTally> tallies;
    std::vector<std::thread> servers;
    std::atomic<std::size_t> running{0};
    const auto serve = [&](const std::string& port) {
        StationTally* tally = &tallies.emplace_back();
        tally->port = port;
        ++running;
        servers.emplace_back([&, tally] {
            ServePort(program, options, tally->port, sink, records, live, *tally);
            --running;
        });
    };
    for (const std::string& port : ports) {
        serve(port);
    }
    PortWatch watch(options, ports);
    ForwardStop(live, [&] {
        for (const std::string& port : watch.Arrived()) {
            if (!live.Stopping()) {
                serve(port);
            }
        }
        return running.load() == 0 && (!watch.Watching() || live.Stopping());
    });
    for (std::thread& server : servers) {
        server.join();
    }
    sink.StationSummary({tallies.begin(), tallies.end()});
    for (const StationTally& tally : tallies) {
        if (tally.failed > 0) {
            return kExitSomeFailed;
        }
    }
    return 0;
}
