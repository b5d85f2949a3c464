#include "report/terminal_sink.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "os/console.h"
#include "wire_constants.h"

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr std::size_t kBarCells = 24;
constexpr std::size_t kMinBarCells = 8;
// Start bit, 8 data bits, stop bit.
constexpr double kBitsPerByte = 10.0;
constexpr std::string_view kGreen = "\033[32m";
constexpr std::string_view kRed = "\033[31m";
constexpr std::string_view kPlain = "\033[0m";

void WriteText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string Bar(double fraction, std::size_t cells) {
    const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(cells));
    return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]";
}

// The outcome whose final text this status is: it ends the job.
std::optional<DownloadOutcome> OutcomeShownBy(std::string_view text) {
    for (const OutcomeInfo& info : OutcomeTable()) {
        if (info.text == text) {
            return info.outcome;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string FitToWidth(std::string line, std::size_t width) {
    if (width > 0 && line.size() >= width) {
        line.resize(width - 1);
    }
    return line;
}

std::string ProgressBarLine(double bytes, std::uint32_t total, double seconds, std::size_t width) {
    const double fraction = total == 0 ? 1.0 : std::clamp(bytes / total, 0.0, 1.0);
    const double rate = seconds > 0.05 ? bytes / seconds : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, " %3d%%", static_cast<int>(fraction * 100.0));
    const std::string share = text;
    // The parts after the share, most wanted first.
    std::vector<std::string> parts;
    std::snprintf(text, sizeof text, "  %.1f/%.1f KiB", bytes / 1024.0, total / 1024.0);
    parts.emplace_back(text);
    std::snprintf(text, sizeof text, "  %.1f KiB/s", rate / 1024.0);
    parts.emplace_back(text);
    if (rate > 0 && fraction < 1.0) {
        const auto left = static_cast<long>((total - bytes) / rate + 0.5);
        std::snprintf(text, sizeof text, "  %ld:%02ld left", left / 60, left % 60);
        parts.emplace_back(text);
    }
    std::size_t cells = kBarCells;
    if (width > 0) {
        // The last column stays free: a terminal wraps a line that reaches it.
        const std::size_t room = width - 1;
        auto length = [&] {
            std::size_t n = 2 + share.size();
            for (const std::string& part : parts) {
                n += part.size();
            }
            return n;
        };
        while (!parts.empty() && length() + kMinBarCells > room) {
            parts.pop_back();
        }
        cells = std::clamp(room > length() ? room - length() : 0, kMinBarCells, kBarCells);
    }
    std::string line = Bar(fraction, cells) + share;
    for (const std::string& part : parts) {
        line += part;
    }
    return FitToWidth(std::move(line), width);
}

std::string ConfirmationWaitLine(double seconds) {
    return "waiting for the device's confirmation (at most " + std::to_string(kFinalTimeoutMs / 1000) +
           " s): " + std::to_string(static_cast<long>(seconds)) + " s";
}

TerminalSink::TerminalSink(std::uint32_t baud, bool colour)
    : TerminalSink({std::string()}, baud / kBitsPerByte, false, colour) {}

TerminalSink::TerminalSink(const std::vector<std::string>& ports, bool colour) : TerminalSink(ports, 0, true, colour) {}

TerminalSink::TerminalSink(const std::vector<std::string>& ports, double bytesPerSecond, bool board, bool colour)
    : board_(board), colour_(colour), order_(ports), bytesPerSecond_(bytesPerSecond) {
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
        } else if (single_->confirming) {
            DrawConfirming(Clock::now());
        }
    }
}

void TerminalSink::DrawInPlace(const std::string& line) {
    WriteText("\r\033[K" + line);
    std::fflush(stdout);
    barShown_ = true;
}

void TerminalSink::DrawBar(Clock::time_point now, bool advance) {
    Row& row = *single_;
    const double acknowledged = row.progress.acknowledged;
    if (advance) {
        const double sinceChunk = std::chrono::duration<double>(now - row.chunkStart).count();
        const double ceiling = acknowledged + row.progress.inFlight;
        const double estimate = acknowledged + sinceChunk * bytesPerSecond_;
        // Never below what was shown: a bar that counts backwards looks like lost bytes.
        row.shown = std::max(row.shown, std::min(estimate, ceiling));
    }
    row.shown = std::max(row.shown, acknowledged);
    const double seconds = std::chrono::duration<double>(now - row.transferStart).count();
    DrawInPlace(ProgressBarLine(row.shown, row.progress.total, seconds, TerminalColumns()));
}

void TerminalSink::DrawConfirming(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - single_->confirmStart).count();
    DrawInPlace(FitToWidth(ConfirmationWaitLine(seconds), TerminalColumns()));
}

std::string TerminalSink::Coloured(std::string_view text, DownloadOutcome outcome) const {
    if (!colour_) {
        return std::string(text);
    }
    return std::string(outcome == DownloadOutcome::kSuccess ? kGreen : kRed) + std::string(text) +
           std::string(kPlain);
}

void TerminalSink::EndBarLine() {
    if (barShown_) {
        WriteText("\n");
        std::fflush(stdout);
        barShown_ = false;
    }
}

std::string TerminalSink::BoardLine(const std::string& port, const Row& row, Clock::time_point now) const {
    const std::size_t width = TerminalColumns();
    std::string line = port + std::string(labelWidth_ - port.size() + 2, ' ');
    if (row.state) {
        char counters[64];
        std::snprintf(counters, sizeof counters, "done %3u  failed %3u  ", row.done, row.failed);
        line += counters;
        line += std::string(StateName(*row.state)) + "  ";
        if (*row.state == StationState::kWaiting) {
            return FitToWidth(line, width);
        }
    }
    if (row.inTransfer && row.progress.total > 0 && row.progress.acknowledged == row.progress.total) {
        const double seconds = std::chrono::duration<double>(now - row.confirmStart).count();
        return FitToWidth(line + ConfirmationWaitLine(seconds), width);
    }
    if (row.inTransfer) {
        const double seconds = std::chrono::duration<double>(now - row.transferStart).count();
        if (width > 0 && line.size() + kMinBarCells + 8 > width) {
            return FitToWidth(line, width);
        }
        return line + ProgressBarLine(row.progress.acknowledged, row.progress.total, seconds,
                                      width > 0 ? width - line.size() : 0);
    }
    const std::string fitted = FitToWidth(line + row.text, width);
    if (row.outcome && fitted.size() > line.size()) {
        return line + Coloured(std::string_view(fitted).substr(line.size()), *row.outcome);
    }
    return fitted;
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
        row.outcome.reset();
        return;
    }
    // Whatever the device said, its confirmation is no longer awaited.
    row.confirming = false;
    EndBarLine();
    const std::optional<DownloadOutcome> ending = OutcomeShownBy(text);
    WriteText((ending ? Coloured(text, *ending) : std::string(text)) + "\n");
    std::fflush(stdout);
}

void TerminalSink::Progress(const std::string& port, const DownloadProgress& progress) {
    const std::lock_guard lock(mutex_);
    Row& row = board_ ? rows_[port] : *single_;
    const Clock::time_point now = Clock::now();
    if (row.state == StationState::kWaiting) {
        row.state = StationState::kDownloading;
    }
    if (!row.inTransfer && !row.confirming) {
        row.inTransfer = true;
        row.transferStart = now;
    }
    const bool whole = progress.total > 0 && progress.acknowledged == progress.total && progress.inFlight == 0;
    if (whole && row.inTransfer && row.progress.acknowledged != progress.acknowledged) {
        row.confirmStart = now;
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
    if (whole && !board_ && row.inTransfer) {
        // The full bar stays above the wait for the confirmation, which may take long.
        DrawBar(now, false);
        EndBarLine();
        row.inTransfer = false;
        row.confirming = true;
        DrawConfirming(now);
    }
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
    single_->confirming = false;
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
        row.outcome = end.outcome;
        return;
    }
    Row& row = *single_;
    const bool wasInTransfer = row.inTransfer;
    if (row.inTransfer) {
        // The bar shows the bytes acknowledged, or what it showed already
        // when a job that failed mid-chunk had shown more.
        DrawBar(Clock::now(), false);
        row.inTransfer = false;
    }
    row.confirming = false;
    EndBarLine();
    // Outside the transfer the final text has come as a status already.
    if (wasInTransfer && !InfoOf(end.outcome).messageBox) {
        WriteText(Coloured(EndText(end), end.outcome) + "\n");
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
