/*
 * Writes a job's texts as plain lines, all through Line. Line holds mutex_ while it writes and
 * flushes, and adds the port prefix only for several ports. Quiet drops status lines, and End then
 * prints the final text itself.
 */
#include "report/plain_sink.h"

void PlainSink::Line(std::FILE* stream, const std::string& port, std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (severalPorts_) {
        std::fprintf(stream, "%s: ", port.c_str());
    }
    std::fprintf(stream, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stream);
}

void PlainSink::Status(const std::string& port, std::string_view text) {
    if (!quiet_) {
        Line(stdout, port, text);
    }
}

void PlainSink::Message(const std::string& port, std::string_view text) { Line(stderr, port, text); }

void PlainSink::End(const std::string& port, const JobEnd& end) {
    // Otherwise the final text has come as a status (or a message) already.
    const bool shown = severalPorts_ ? !quiet_ && end.outcome != DownloadOutcome::kNoOutcome
                                     : !quiet_ || InfoOf(end.outcome).messageBox;
    // For several ports the text is printed when quiet or when there was no outcome; for one port
    // it is printed only when quiet and the outcome's InfoOf entry has messageBox clear.
    if (!shown) {
        Line(stdout, port, EndText(end));
    }
}

void PlainSink::ErrorLine(const std::string& port, std::string_view line) { Line(stderr, port, line); }

void PlainSink::State(const std::string& port, StationState state, unsigned done, unsigned failed) {
    // Only two states print a line, such as "waiting for a board (done 3, failed 1)"; the other
    // one shows its StateName word.
    if (state == StationState::kWaiting || state == StationState::kRemove) {
        const std::string what = state == StationState::kWaiting ? "waiting for a board" : std::string(StateName(state));
        Line(stdout, port, what + " (done " + std::to_string(done) + ", failed " + std::to_string(failed) + ")");
    }
}

void PlainSink::Summary(const std::vector<PortSummary>& rows, int) {
    const std::string table = SummaryTable(rows);
    const std::lock_guard lock(mutex_);
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}

void PlainSink::StationSummary(const std::vector<StationTally>& tallies) {
    const std::string table = StationTable(tallies);
    const std::lock_guard lock(mutex_);
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}
