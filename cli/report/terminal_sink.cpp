#include "report/terminal_sink.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr int kBarCells = 24;
// Start bit, 8 data bits, stop bit.
constexpr double kBitsPerByte = 10.0;

void WriteText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::string ProgressBarLine(double bytes, std::uint32_t total, double seconds) {
    const double fraction = total == 0 ? 1.0 : std::clamp(bytes / total, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * kBarCells);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "]";
    const double rate = seconds > 0.05 ? bytes / seconds : 0.0;
    char text[128];
    std::snprintf(text, sizeof text, " %3d%%  %.1f/%.1f KiB  %.1f KiB/s", static_cast<int>(fraction * 100.0),
                  bytes / 1024.0, total / 1024.0, rate / 1024.0);
    line += text;
    if (rate > 0 && fraction < 1.0) {
        const auto left = static_cast<long>((total - bytes) / rate + 0.5);
        std::snprintf(text, sizeof text, "  %ld:%02ld left", left / 60, left % 60);
        line += text;
    }
    return line;
}

TerminalSink::TerminalSink(std::uint32_t baud) : TerminalSink({std::string()}, baud / kBitsPerByte, false) {}

TerminalSink::TerminalSink(const std::vector<std::string>& ports) : TerminalSink(ports, 0, true) {}

TerminalSink::TerminalSink(const std::vector<std::string>& ports, double bytesPerSecond, bool board)
    : board_(board), order_(ports), bytesPerSecond_(bytesPerSecond) {
    for (const std::string& port : ports) {
        labelWidth_ = std::max(labelWidth_, port.size());
        rows_[port];
    }
    if (!board_) {
        single_ = &rows_.begin()->second;
    }
    redraw_ = std::thread([this] { RedrawLoop(); });
}

TerminalSink::~TerminalSink() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    redraw_.join();
    const std::lock_guard lock(mutex_);
    EndBarLine();
}

void TerminalSink::RedrawLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRedrawPeriod);
        if (stopping_ || finished_) {
            continue;
        }
        if (board_) {
            DrawBoard();
        } else if (single_->inTransfer) {
            DrawBar(Clock::now());
        }
    }
}

void TerminalSink::DrawBar(Clock::time_point now) {
    Row& row = *single_;
    const double sinceChunk = std::chrono::duration<double>(now - row.chunkStart).count();
    const double ceiling = static_cast<double>(row.progress.acknowledged) + row.progress.inFlight;
    const double estimate = row.progress.acknowledged + sinceChunk * bytesPerSecond_;
    row.shown = std::clamp(std::max(row.shown, estimate), 0.0, ceiling);
    const double seconds = std::chrono::duration<double>(now - row.transferStart).count();
    WriteText("\r\033[K" + ProgressBarLine(row.shown, row.progress.total, seconds));
    std::fflush(stdout);
    barShown_ = true;
}

void TerminalSink::EndBarLine() {
    if (barShown_) {
        WriteText("\n");
        std::fflush(stdout);
        barShown_ = false;
    }
}

std::string TerminalSink::BoardLine(const std::string& port, const Row& row, Clock::time_point now) const {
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
        return line + ProgressBarLine(row.progress.acknowledged, row.progress.total, seconds);
    }
    return line + row.text;
}

void TerminalSink::EraseBoard() {
    if (drawnLines_ > 0) {
        WriteText("\033[" + std::to_string(drawnLines_) + "A\r\033[J");
        drawnLines_ = 0;
    }
}

void TerminalSink::DrawBoard() {
    const Clock::time_point now = Clock::now();
    std::string frame;
    if (drawnLines_ > 0) {
        frame = "\033[" + std::to_string(drawnLines_) + "A\r";
    }
    for (const std::string& port : order_) {
        frame += "\033[K" + BoardLine(port, rows_[port], now) + "\n";
    }
    WriteText(frame);
    std::fflush(stdout);
    drawnLines_ = order_.size();
}

void TerminalSink::Status(const std::string& port, std::string_view text) {
    const std::lock_guard lock(mutex_);
    Row& row = board_ ? rows_[port] : *single_;
    // During the transfer the status texts are its percentages, which the
    // bar shows; the text that ends it comes with End.
    if (row.inTransfer) {
        return;
    }
    if (board_) {
        row.text = text;
        return;
    }
    EndBarLine();
    WriteText(std::string(text) + "\n");
    std::fflush(stdout);
}

void TerminalSink::Progress(const std::string& port, const DownloadProgress& progress) {
    const std::lock_guard lock(mutex_);
    Row& row = board_ ? rows_[port] : *single_;
    const Clock::time_point now = Clock::now();
    if (row.state == StationState::kWaiting) {
        row.state = StationState::kDownloading;
    }
    if (!row.inTransfer) {
        row.inTransfer = true;
        row.transferStart = now;
    }
    if (progress.acknowledged != row.progress.acknowledged) {
        const double seconds = std::chrono::duration<double>(now - row.chunkStart).count();
        if (!board_ && progress.acknowledged > row.progress.acknowledged && seconds > 0) {
            bytesPerSecond_ = (progress.acknowledged - row.progress.acknowledged) / seconds;
        }
        row.chunkStart = now;
    } else if (progress.inFlight == 0) {
        row.chunkStart = now;
    }
    row.progress = progress;
}

void TerminalSink::Message(const std::string& port, std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (board_) {
        EraseBoard();
        std::fprintf(stderr, "%s: %.*s\n", port.c_str(), static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
        DrawBoard();
        return;
    }
    EndBarLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void TerminalSink::End(const std::string& port, const JobEnd& end) {
    const std::lock_guard lock(mutex_);
    if (board_) {
        Row& row = rows_[port];
        row.inTransfer = false;
        row.text = EndText(end);
        return;
    }
    Row& row = *single_;
    const bool wasInTransfer = row.inTransfer;
    if (row.inTransfer) {
        // Only the last acknowledgement may fill the bar, so this is the true end.
        row.shown = static_cast<double>(row.progress.acknowledged);
        row.progress.inFlight = 0;
        DrawBar(Clock::now());
        row.inTransfer = false;
    }
    EndBarLine();
    // Outside the transfer the final text has come as a status already.
    if (wasInTransfer && !InfoOf(end.outcome).messageBox) {
        WriteText(std::string(EndText(end)) + "\n");
        std::fflush(stdout);
    }
}

void TerminalSink::ErrorLine(const std::string& port, std::string_view line) {
    const std::lock_guard lock(mutex_);
    if (board_) {
        EraseBoard();
    } else {
        EndBarLine();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %.*s\n", port.c_str(), static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    if (board_) {
        DrawBoard();
    }
}

void TerminalSink::State(const std::string& port, StationState state, unsigned done, unsigned failed) {
    const std::lock_guard lock(mutex_);
    // A station's port that turned up while it runs gets a line of its own.
    if (board_ && std::find(order_.begin(), order_.end(), port) == order_.end()) {
        order_.push_back(port);
        labelWidth_ = std::max(labelWidth_, port.size());
    }
    Row& row = board_ ? rows_[port] : *single_;
    row.state = state;
    row.done = done;
    row.failed = failed;
    if (state == StationState::kWaiting) {
        row.inTransfer = false;
    }
    if (state == StationState::kRemove) {
        // The operator must see it now, not at the next board's first status.
        row.inTransfer = false;
        if (board_ && !finished_) {
            DrawBoard();
        }
    }
}

void TerminalSink::Finish(const std::string& table) {
    const std::lock_guard lock(mutex_);
    if (board_) {
        DrawBoard();
        WriteText("\n");
    } else {
        EndBarLine();
    }
    finished_ = true;
    WriteText(table);
    std::fflush(stdout);
}

void TerminalSink::Summary(const std::vector<PortSummary>& rows, int) { Finish(SummaryTable(rows)); }

void TerminalSink::StationSummary(const std::vector<StationTally>& tallies) { Finish(StationTable(tallies)); }
