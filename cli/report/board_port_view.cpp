/*
 * Keeps a live board of port rows on the terminal. A background thread redraws every 100 ms while
 * holding mutex_, and the job callbacks only update rows_ under the same mutex. Draw moves the
 * cursor up over the last frame and overwrites it. Text written to standard error first erases the
 * board, then is printed, then the board is drawn again below it. The summary calls set finished_,
 * so the loop stops drawing over the table printed after the final frame.
 */
#include "report/board_port_view.h"

#include <cstdio>

#include "report/terminal_sink.h"

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

// The label width comes from the longest port name. The thread is started last because it reads
// rows_ and order_, which must be filled first.
BoardPortView::BoardPortView(const std::vector<std::string>& ports) : order_(ports) {
    for (const std::string& port : ports) {
        labelWidth_ = std::max(labelWidth_, port.size());
        rows_[port].text = "starting";
    }
    redraw_ = std::thread([this] { RedrawLoop(); });
}

// stopping_ is set under the lock so the loop cannot miss it, and notify_all ends the current wait
// at once instead of after the period.
BoardPortView::~BoardPortView() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    redraw_.join();
}

// wait_for releases the mutex while it waits and wakes on the period or a notify. Both flags are
// checked again after waking, because the destructor or a summary may have run in the meantime.
void BoardPortView::RedrawLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRedrawPeriod);
        if (!stopping_ && !finished_) {
            Draw();
        }
    }
}

// The label is padded to labelWidth_ plus two spaces. A waiting station row stops after its
// counters and state, which hides stale progress or text. Otherwise it shows a bar timed from the
// first progress event, or its last text.
std::string BoardPortView::RowLine(const std::string& port, const Row& row, Clock::time_point now) const {
    std::string line = port + std::string(labelWidth_ - port.size() + 2, ' ');
    if (row.state) {
        char counters[64];
        std::snprintf(counters, sizeof counters, "done %3u  failed %3u  ", row.done, row.failed);
        line += counters;
        line += std::string(StateName(*row.state)) + "  ";
        if (*row.state == StationState::kWaiting) {
            return line;
        }
    }
    if (row.inTransfer) {
        const double seconds = std::chrono::duration<double>(now - row.transferStart).count();
        return line + ProgressBarLine(static_cast<double>(row.bytes), static_cast<std::uint32_t>(row.total), seconds);
    }
    return line + row.text;
}

// Moves the cursor up over the frame and clears to the end of the screen. drawnLines_ is reset so
// the next Draw starts at that spot without moving up again.
void BoardPortView::Erase() {
    if (drawnLines_ > 0) {
        Write("\033[" + std::to_string(drawnLines_) + "A\r\033[J");
        drawnLines_ = 0;
    }
}

// Each line is cleared with \033[K before it is written, so a shorter row leaves no remains of the
// longer one it replaces.
void BoardPortView::Draw() {
    const Clock::time_point now = Clock::now();
    std::string frame;
    if (drawnLines_ > 0) {
        frame = "\033[" + std::to_string(drawnLines_) + "A\r";
    }
    for (const std::string& port : order_) {
        frame += "\033[K" + RowLine(port, rows_[port], now) + "\n";
    }
    Write(frame);
    std::fflush(stdout);
    drawnLines_ = order_.size();
}

// While a transfer is running a status is ignored, so the bar stays. The first progress event
// moves a waiting row to downloading and starts the clock, and an end shows the outcome's text.
void BoardPortView::Event(const std::string& port, const JsonFields& event) {
    const std::lock_guard lock(mutex_);
    Row& row = rows_[port];
    const std::string name = event.Text("event");
    if (name == "status" && !row.inTransfer) {
        row.text = event.Text("text");
    } else if (name == "progress") {
        if (row.state == StationState::kWaiting) {
            row.state = StationState::kDownloading;
        }
        if (!row.inTransfer) {
            row.inTransfer = true;
            row.transferStart = Clock::now();
        }
        row.bytes = static_cast<std::uint64_t>(event.Number("bytes"));
        row.total = static_cast<std::uint64_t>(event.Number("total"));
    } else if (name == "end") {
        row.inTransfer = false;
        row.text = event.Text("text");
    } else if (name == "message") {
        Erase();
        std::fprintf(stderr, "%s: %s\n", port.c_str(), event.Text("text").c_str());
        std::fflush(stderr);
        Draw();
    }
}

// stdout is flushed after the erase so the escape codes reach the terminal before the stderr text.
void BoardPortView::ErrorLine(const std::string& port, std::string_view line) {
    const std::lock_guard lock(mutex_);
    Erase();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %.*s\n", port.c_str(), static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    Draw();
}

void BoardPortView::State(const std::string& port, StationState state, unsigned done, unsigned failed) {
    const std::lock_guard lock(mutex_);
    Row& row = rows_[port];
    row.state = state;
    row.done = done;
    row.failed = failed;
    if (state == StationState::kWaiting) {
        row.inTransfer = false;
    }
}

// Draws one last frame, then sets finished_ so the loop leaves the table alone; the exit status is
// not used.
void BoardPortView::Summary(const std::vector<PortSummary>& rows, int) {
    const std::lock_guard lock(mutex_);
    Draw();
    finished_ = true;
    Write("\n" + SummaryTable(rows));
    std::fflush(stdout);
}

void BoardPortView::StationSummary(const std::vector<StationTally>& tallies) {
    const std::lock_guard lock(mutex_);
    Draw();
    finished_ = true;
    Write("\n" + StationTable(tallies));
    std::fflush(stdout);
}
