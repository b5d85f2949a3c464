/*
 * Turns each job's JSON events into plain lines prefixed with the port, picking them by their
 * "event" text. Line and both table writers hold mutex_ for the write and the flush.
 */
#include "report/prefixed_port_view.h"

#include <cstdio>

void PrefixedPortView::Line(std::FILE* stream, const std::string& port, std::string_view text) {
    const std::lock_guard lock(mutex_);
    std::fprintf(stream, "%s: %.*s\n", port.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stream);
}

void PrefixedPortView::Event(const std::string& port, const JsonFields& event) {
    // Events other than status, message and end, such as start and progress, print nothing.
    const std::string name = event.Text("event");
    if (name == "status" && !quiet_) {
        Line(stdout, port, event.Text("text"));
    } else if (name == "message") {
        Line(stderr, port, event.Text("text"));
    } else if (name == "end" && (quiet_ || event.Text("outcome") == "no_outcome")) {
        // Otherwise the final text has come as a status already.
        Line(stdout, port, event.Text("text"));
    }
}

void PrefixedPortView::ErrorLine(const std::string& port, std::string_view line) { Line(stderr, port, line); }

void PrefixedPortView::State(const std::string& port, StationState state, unsigned done, unsigned failed) {
    // Only waiting prints a line, such as "COM3: waiting for a board (done 3, failed 1)".
    if (state == StationState::kWaiting) {
        Line(stdout, port,
             "waiting for a board (done " + std::to_string(done) + ", failed " + std::to_string(failed) + ")");
    }
}

void PrefixedPortView::Summary(const std::vector<PortSummary>& rows, int) {
    // The table is built before the lock, so only the write is held up; the exit status is not
    // shown.
    const std::string table = SummaryTable(rows);
    const std::lock_guard lock(mutex_);
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}

void PrefixedPortView::StationSummary(const std::vector<StationTally>& tallies) {
    const std::string table = StationTable(tallies);
    const std::lock_guard lock(mutex_);
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}
