/*
 * Writes a multi-port run as JSON Lines. A job's own events are passed on with the port inserted,
 * while states and summaries are built here with JsonLine. Every write to standard output or
 * standard error happens under the one mutex, so lines from concurrent port threads never
 * interleave.
 */
#include "report/json_port_view.h"

#include <cstdio>

#include "report/json_line.h"

// Flushing after each line lets a reader of the pipe see it at once.
void JsonPortView::Emit(const std::string& line) {
    const std::lock_guard lock(mutex_);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void JsonPortView::Event(const std::string& port, const JsonFields& event) { Emit(event.WithString("port", port)); }

void JsonPortView::ErrorLine(const std::string& port, std::string_view line) {
    const std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s: %.*s\n", port.c_str(), static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

// done and failed are braced into std::uint64_t so that Add's 64-bit overload is chosen; a bare
// unsigned would convert equally well to int, double or bool.
void JsonPortView::State(const std::string& port, StationState state, unsigned done, unsigned failed) {
    Emit(JsonLine()
             .Add("event", "state")
             .Add("port", port)
             .Add("state", StateName(state))
             .Add("done", std::uint64_t{done})
             .Add("failed", std::uint64_t{failed})
             .Text());
}

void JsonPortView::Summary(const std::vector<PortSummary>& rows, int exitStatus) {
    unsigned succeeded = 0;
    for (const PortSummary& row : rows) {
        Emit(JsonLine()
                 .Add("event", "summary")
                 .Add("port", row.port)
                 .Add("device", row.device)
                 .Add("outcome", row.outcome)
                 .Add("text", row.text)
                 .Add("exit", row.exit)
                 .Add("seconds", row.seconds)
                 .Text());
        // Only the outcome name "success" counts as succeeded; every other row, "no_outcome"
        // included, falls into failed in the total.
        succeeded += row.outcome == "success" ? 1U : 0U;
    }
    Emit(JsonLine()
             .Add("event", "total")
             .Add("devices", std::uint64_t{rows.size()})
             .Add("succeeded", std::uint64_t{succeeded})
             .Add("failed", std::uint64_t{rows.size() - succeeded})
             .Add("exit", exitStatus)
             .Text());
}

void JsonPortView::StationSummary(const std::vector<StationTally>& tallies) {
    for (const StationTally& tally : tallies) {
        Emit(JsonLine()
                 .Add("event", "summary")
                 .Add("port", tally.port)
                 .Add("done", std::uint64_t{tally.done})
                 .Add("failed", std::uint64_t{tally.failed})
                 .Text());
    }
}
