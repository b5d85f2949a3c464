/*
 * Writes each job event as one JSON object on standard output through JsonLine. Event starts most
 * objects with "event" and, for several ports, "port". Emit renders the text and writes it under
 * mutex_, which also guards lastBytes_ and the error stream. Start, State and the summaries name
 * the port whatever severalPorts_ is.
 */
#include "report/json_sink.h"

#include <cstdio>

#include "report/json_line.h"
#include "wire_constants.h"

JsonLine JsonSink::Event(std::string_view name, const std::string& port) const {
    JsonLine line;
    line.Add("event", name);
    if (severalPorts_) {
        line.Add("port", port);
    }
    return line;
}

// The text is built before the lock is taken, so the lock covers only the write and the flush.
void JsonSink::Emit(const JsonLine& line) {
    const std::string text = line.Text();
    const std::lock_guard lock(mutex_);
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void JsonSink::Start(const std::string&, const JobStart& start) {
    JsonLine line;
    line.Add("event", "start")
        .Add("port", start.port)
        .Add("device", start.device)
        .Add("baud", std::uint64_t{start.baud})
        .Add("image", start.image)
        .Add("size", start.size)
        .Add("sha256", start.sha256)
        .Add("format", start.format);
    if (start.base) {
        line.Add("base", *start.base);
    }
    Emit(line);
}

void JsonSink::Status(const std::string& port, std::string_view text) {
    Emit(Event("status", port).Add("text", text));
}

void JsonSink::Progress(const std::string& port, const DownloadProgress& progress) {
    {
        const std::lock_guard lock(mutex_);
        // The first report for a port is always emitted, because try_emplace inserts it; later
        // reports are emitted only when the acknowledged count differs from the last one emitted.
        const auto [last, first] = lastBytes_.try_emplace(port, progress.acknowledged);
        if (!first && last->second == progress.acknowledged) {
            return;
        }
        last->second = progress.acknowledged;
    }
    Emit(Event("progress", port)
             .Add("bytes", std::uint64_t{progress.acknowledged})
             .Add("total", std::uint64_t{progress.total}));
    // Once every byte is acknowledged, a confirming event follows. Its limit is kFinalTimeoutMs in
    // whole seconds by integer division, so 2500 ms gives 2. A repeat of the final count is
    // dropped above, so this event comes once for it.
    if (progress.total > 0 && progress.acknowledged == progress.total) {
        Emit(Event("confirming", port).Add("limit", std::uint64_t{kFinalTimeoutMs / 1000}));
    }
}

void JsonSink::Message(const std::string& port, std::string_view text) {
    Emit(Event("message", port).Add("text", text));
}

void JsonSink::End(const std::string& port, const JobEnd& end) {
    // The outcome's JSON name and its exit status both come from its InfoOf entry.
    const OutcomeInfo& info = InfoOf(end.outcome);
    Emit(Event("end", port)
             .Add("outcome", info.jsonName)
             .Add("text", EndText(end))
             .Add("exit", info.exitStatus)
             .Add("bytes", end.bytes)
             .Add("seconds", end.seconds)
             .Add("reason", end.reason));
}

void JsonSink::ErrorLine(const std::string& port, std::string_view line) {
    const std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s: %.*s\n", port.c_str(), static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

void JsonSink::State(const std::string& port, StationState state, unsigned done, unsigned failed) {
    Emit(JsonLine()
             .Add("event", "state")
             .Add("port", port)
             .Add("state", StateName(state))
             .Add("done", std::uint64_t{done})
             .Add("failed", std::uint64_t{failed}));
}

void JsonSink::Summary(const std::vector<PortSummary>& rows, int exitStatus) {
    unsigned succeeded = 0;
    for (const PortSummary& row : rows) {
        const OutcomeInfo& info = InfoOf(row.outcome);
        Emit(JsonLine()
                 .Add("event", "summary")
                 .Add("port", row.port)
                 .Add("device", row.device)
                 .Add("outcome", info.jsonName)
                 .Add("text", row.text)
                 .Add("exit", info.exitStatus)
                 .Add("seconds", row.seconds));
        // Only kSuccess counts as succeeded; failed is the rest of the rows.
        succeeded += row.outcome == DownloadOutcome::kSuccess ? 1U : 0U;
    }
    Emit(JsonLine()
             .Add("event", "total")
             .Add("devices", std::uint64_t{rows.size()})
             .Add("succeeded", std::uint64_t{succeeded})
             .Add("failed", std::uint64_t{rows.size() - succeeded})
             .Add("exit", exitStatus));
}

void JsonSink::StationSummary(const std::vector<StationTally>& tallies) {
    for (const StationTally& tally : tallies) {
        Emit(JsonLine()
                 .Add("event", "summary")
                 .Add("port", tally.port)
                 .Add("done", std::uint64_t{tally.done})
                 .Add("failed", std::uint64_t{tally.failed}));
    }
}
