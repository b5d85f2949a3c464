/*
 * Runs one port's job as a child process and turns each JSON Lines event on its standard output
 * into a call on the sink. A second thread relays its standard error line by line at the same
 * time. The child is registered with LiveChildren while it is read, so a stop can reach it.
 * Durations come from steady_clock: the job's from launch, and the transfer's from the first
 * progress event. When no end event arrives, whether the child could not start or died early, an
 * end with no outcome is made here so the sink still gets one.
 */
#include "ports/port_child.h"

#include <array>
#include <charconv>
#include <chrono>
#include <thread>

#include "os/child_process.h"
#include "platform/port_target.h"
#include "report/json_fields.h"

namespace {

// Splits what a stream delivers into lines (without '\r' or '\n') for `take`.
template <typename Read, typename Take>
void ForEachLine(Read read, Take take) {
    // pending keeps a partial line between reads, so a line split across two reads is taken only
    // once its '\n' arrives.
    std::string pending;
    std::array<char, 4096> buffer{};
    // Reading stops when the stream gives 0 bytes, taken as end of stream.
    for (std::size_t n; (n = read(std::span<char>(buffer))) > 0;) {
        pending.append(buffer.data(), n);
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // Only one trailing '\r' is removed, so "abc\r\n" gives "abc".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            take(line);
        }
    }
    // A last line with no '\n' is still delivered when the stream ends.
    if (!pending.empty()) {
        take(pending);
    }
}

// An address may need all 64 bits, more than a double holds exactly.
std::optional<std::uint64_t> StartBase(const JsonFields& event) {
    const std::string text = event.Text("base");
    std::uint64_t base = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), base);
    // Empty text, a non-digit start or trailing characters give no base. For example, "4096" gives
    // 4096, while "0x1000" gives nothing because from_chars stops at 'x' before the end.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return base;
}

}  // namespace

PortChildRun RunPortChild(const std::string& program, const std::vector<std::string>& args, const std::string& port,
                          JobSink& sink, LiveChildren& live) {
    // Two clocks: steady for measuring durations, system for the wall-clock start handed to the
    // sink.
    const auto started = std::chrono::steady_clock::now();
    const auto startedAt = std::chrono::system_clock::now();
    const plat::PortTarget target = plat::PortTarget::Named(port);
    PortChildRun run;
    run.summary.port = port;
    // The outcome stays kNoOutcome unless an end event replaces it.
    run.summary.outcome = DownloadOutcome::kNoOutcome;
    bool ended = false;
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::time_point transferStart;
    std::string error;
    const std::unique_ptr<ChildProcess> child = ChildProcess::Start(program, args, error);
    // A child that cannot start counts as a job without an end. The shared tail below sends its
    // End.
    if (!child) {
        run.summary.text = "No outcome: cannot start " + program + ": " + error;
        sink.ErrorLine(port, "pelmora-cli: cannot start " + program + ": " + error);
    } else {
        // The child is registered before any reading, so a stop issued during the job reaches it.
        live.Add(child.get());
        // Standard error is drained on its own thread. Otherwise a child blocked writing to a full
        // error pipe could never finish its standard output, which this thread is waiting to read.
        std::thread errors([&] {
            ForEachLine([&](std::span<char> b) { return child->ReadErrors(b); },
                        [&](const std::string& line) { sink.ErrorLine(port, line); });
        });
        ForEachLine(
            [&](std::span<char> b) { return child->ReadOutput(b); },
            [&](const std::string& line) {
                const std::optional<JsonFields> event = JsonFields::Parse(line);
                // A line that is not JSON gets an empty name. It then falls to the last branch and
                // is shown as an error line.
                const std::string name = event ? event->Text("event") : std::string();
                if (name == "start") {
                    const JobStart start{event->Text("port"),
                                         event->Text("device"),
                                         static_cast<std::uint32_t>(event->Number("baud")),
                                         event->Text("image"),
                                         static_cast<std::uint64_t>(event->Number("size")),
                                         event->Text("sha256"),
                                         event->Text("format"),
                                         StartBase(*event)};
                    run.device = start.device;
                    run.size = start.size;
                    run.sha256 = start.sha256;
                    // The adapter serial is looked up when the device becomes known, here from the
                    // start event.
                    run.usbSerial = target.AdapterSerial();
                    sink.Start(port, start);
                } else if (name == "status") {
                    sink.Status(port, event->Text("text"));
                } else if (name == "progress") {
                    // bytes is kept here, so a job that dies mid-transfer still reports how far it
                    // got.
                    bytes = static_cast<std::uint64_t>(event->Number("bytes"));
                    if (!run.transferStarted && run.device.empty()) {
                        // A waiting job's port may have appeared only now.
                        run.device = target.DeviceNow();
                        run.usbSerial = target.AdapterSerial();
                    }
                    // transferStart records the first progress event only; transferStarted stays
                    // true from then on.
                    if (!run.transferStarted) {
                        transferStart = std::chrono::steady_clock::now();
                    }
                    run.transferStarted = true;
                    // Counts are narrowed to 32 bits for the sink, and the third field is always 0
                    // here.
                    sink.Progress(port, {static_cast<std::uint32_t>(bytes),
                                         static_cast<std::uint32_t>(event->Number("total")), 0});
                } else if (name == "confirming") {
                    // The sink sees the wait in the progress that filled the image.
                } else if (name == "message") {
                    sink.Message(port, event->Text("text"));
                } else if (name == "end") {
                    ended = true;
                    const std::string outcomeName = event->Text("outcome");
                    JobEnd end;
                    end.outcome = OutcomeNamed(outcomeName).value_or(DownloadOutcome::kNoOutcome);
                    end.bytes = static_cast<std::uint64_t>(event->Number("bytes"));
                    end.seconds = event->Number("seconds");
                    end.text = event->Text("text");
                    end.reason = event->Text("reason");
                    // A text that only repeats the outcome's standard text is cleared before
                    // EndText builds the summary text.
                    if (end.text == InfoOf(end.outcome).text) {
                        end.text.clear();
                    }
                    run.summary.outcome = end.outcome;
                    run.summary.text = std::string(EndText(end));
                    run.summary.seconds = end.seconds;
                    // endedAt is when the end event was read here, not when the process exits.
                    run.endedAt = std::chrono::steady_clock::now();
                    if (run.transferStarted) {
                        run.transferSeconds = std::chrono::duration<double>(run.endedAt - transferStart).count();
                    }
                    end.jobSeconds = std::chrono::duration<double>(run.endedAt - started).count();
                    end.transferSeconds = run.transferSeconds;
                    end.started = startedAt;
                    run.end = end;
                    run.reason = event->Text("reason");
                    sink.End(port, end);
                } else {
                    // Not an event of a job: shown as the job wrote it.
                    sink.ErrorLine(port, line);
                }
            });
        // Output has reached its end here. Joining the error thread first means both streams are
        // fully drained before the child is removed and waited for.
        errors.join();
        // After removal, a stop no longer targets this child.
        live.Remove(child.get());
        const ChildExit exit = child->Wait();
        // The exit description is used only when no end event came.
        if (!ended) {
            run.summary.text = "No outcome: the job's process ended (" + exit.how + ")";
        }
    }
    // This covers both a child that never started and one that ended without an end event. Its
    // seconds are the time since launch, its bytes the last progress count, and its text doubles
    // as its reason.
    if (!ended) {
        run.endedAt = std::chrono::steady_clock::now();
        run.summary.seconds = std::chrono::duration<double>(run.endedAt - started).count();
        if (run.transferStarted) {
            run.transferSeconds = std::chrono::duration<double>(run.endedAt - transferStart).count();
        }
        run.end.outcome = DownloadOutcome::kNoOutcome;
        run.end.bytes = bytes;
        run.end.seconds = run.summary.seconds;
        run.end.text = run.summary.text;
        run.end.reason = run.summary.text;
        run.end.jobSeconds = run.summary.seconds;
        run.end.transferSeconds = run.transferSeconds;
        run.end.started = startedAt;
        run.reason = run.summary.text;
        sink.End(port, run.end);
    }
    // The device is copied last, so the summary also gets a device learnt from a later progress
    // event.
    run.summary.device = run.device;
    return run;
}
