#include "ports/port_child.h"

#include <array>
#include <chrono>
#include <thread>

#include "exit_status.h"
#include "os/child_process.h"
#include "platform/com_names.h"
#include "report/json_line.h"
#include "report/production_log.h"

namespace {

// Splits what a stream delivers into lines (without '\r' or '\n') for `take`.
template <typename Read, typename Take>
void ForEachLine(Read read, Take take) {
    std::string pending;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = read(std::span<char>(buffer))) > 0;) {
        pending.append(buffer.data(), n);
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            take(line);
        }
    }
    if (!pending.empty()) {
        take(pending);
    }
}

// The device a port opens now: a COM name's, or the path itself.
std::string DeviceNow(const std::string& port) {
    if (const std::optional<int> number = plat::ParseComName(port)) {
        const std::optional<plat::ComPortInfo> info = plat::ResolveComPort(*number);
        return info ? info->device : std::string();
    }
    return port;
}

}  // namespace

PortChildRun RunPortChild(const std::string& program, const std::vector<std::string>& args, const std::string& port,
                          PortView& view, LiveChildren& live) {
    const auto started = std::chrono::steady_clock::now();
    PortChildRun run;
    run.summary.port = port;
    run.summary.outcome = kNoOutcomeName;
    run.summary.exit = kExitNoOutcome;
    bool ended = false;
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::time_point transferStart;
    std::string error;
    const std::unique_ptr<ChildProcess> child = ChildProcess::Start(program, args, error);
    if (!child) {
        run.summary.text = "No outcome: cannot start " + program + ": " + error;
        view.ErrorLine(port, "pelmora-cli: cannot start " + program + ": " + error);
    } else {
        live.Add(child.get());
        std::thread errors([&] {
            ForEachLine([&](std::span<char> b) { return child->ReadErrors(b); },
                        [&](const std::string& line) { view.ErrorLine(port, line); });
        });
        ForEachLine(
            [&](std::span<char> b) { return child->ReadOutput(b); },
            [&](const std::string& line) {
                const std::optional<JsonFields> event = JsonFields::Parse(line);
                if (!event) {
                    view.ErrorLine(port, line);
                    return;
                }
                const std::string name = event->Text("event");
                if (name == "start") {
                    run.device = event->Text("device");
                    run.size = static_cast<std::uint64_t>(event->Number("size"));
                    run.sha256 = event->Text("sha256");
                    run.usbSerial = AdapterSerial(port, run.device);
                } else if (name == "progress") {
                    bytes = static_cast<std::uint64_t>(event->Number("bytes"));
                    if (!run.transferStarted && run.device.empty()) {
                        // A waiting job's port may have appeared only now.
                        run.device = DeviceNow(port);
                        run.usbSerial = AdapterSerial(port, run.device);
                    }
                    if (!run.transferStarted) {
                        transferStart = std::chrono::steady_clock::now();
                    }
                    run.transferStarted = true;
                } else if (name == "end") {
                    ended = true;
                    run.summary.outcome = event->Text("outcome");
                    run.summary.text = event->Text("text");
                    run.summary.exit = static_cast<int>(event->Number("exit"));
                    run.summary.seconds = event->Number("seconds");
                    run.endedAt = std::chrono::steady_clock::now();
                    if (run.transferStarted) {
                        run.transferSeconds =
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart).count();
                    }
                }
                view.Event(port, *event);
            });
        errors.join();
        live.Remove(child.get());
        const ChildExit exit = child->Wait();
        if (!ended) {
            run.summary.text = "No outcome: the job's process ended (" + exit.how + ")";
        }
    }
    if (!ended) {
        run.summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::optional<JsonFields> end = JsonFields::Parse(JsonLine()
                                                                    .Add("event", "end")
                                                                    .Add("outcome", run.summary.outcome)
                                                                    .Add("text", run.summary.text)
                                                                    .Add("exit", run.summary.exit)
                                                                    .Add("bytes", bytes)
                                                                    .Add("seconds", run.summary.seconds)
                                                                    .Text());
        view.Event(port, *end);
    }
    run.summary.device = run.device;
    return run;
}
