#include "report/terminal_sink.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr int kBarCells = 24;
// Start bit, 8 data bits, stop bit.
constexpr double kBitsPerByte = 10.0;

void WriteText(std::string_view text) { std::fprintf(stdout, "%.*s", static_cast<int>(text.size()), text.data()); }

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

TerminalSink::TerminalSink(std::uint32_t baud)
    : bytesPerSecond_(baud / kBitsPerByte), redraw_([this] { RedrawLoop(); }) {}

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
        if (inTransfer_ && !stopping_) {
            DrawBar(Clock::now());
        }
    }
}

void TerminalSink::DrawBar(Clock::time_point now) {
    const double sinceChunk = std::chrono::duration<double>(now - chunkStart_).count();
    const double ceiling = static_cast<double>(progress_.acknowledged) + progress_.inFlight;
    const double estimate = progress_.acknowledged + sinceChunk * bytesPerSecond_;
    shown_ = std::clamp(std::max(shown_, estimate), 0.0, ceiling);
    const double seconds = std::chrono::duration<double>(now - transferStart_).count();
    WriteText("\r\033[K" + ProgressBarLine(shown_, progress_.total, seconds));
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

void TerminalSink::Status(std::string_view text) {
    const std::lock_guard lock(mutex_);
    // During the transfer the status texts are its percentages, which the
    // bar shows; the text that ends it comes with End.
    if (inTransfer_) {
        return;
    }
    EndBarLine();
    WriteText(std::string(text) + "\n");
    std::fflush(stdout);
}

void TerminalSink::Progress(const DownloadProgress& progress) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (!inTransfer_) {
        inTransfer_ = true;
        transferStart_ = now;
    }
    if (progress.acknowledged != progress_.acknowledged) {
        const double seconds = std::chrono::duration<double>(now - chunkStart_).count();
        if (progress.acknowledged > progress_.acknowledged && seconds > 0) {
            bytesPerSecond_ = (progress.acknowledged - progress_.acknowledged) / seconds;
        }
        chunkStart_ = now;
    } else if (progress.inFlight == 0) {
        chunkStart_ = now;
    }
    progress_ = progress;
}

void TerminalSink::Message(std::string_view text) {
    const std::lock_guard lock(mutex_);
    EndBarLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void TerminalSink::End(const JobEnd& end) {
    const std::lock_guard lock(mutex_);
    const bool wasInTransfer = inTransfer_;
    if (inTransfer_) {
        // Only the last acknowledgement may fill the bar, so this is the true end.
        shown_ = static_cast<double>(progress_.acknowledged);
        progress_.inFlight = 0;
        DrawBar(Clock::now());
        inTransfer_ = false;
    }
    EndBarLine();
    // Outside the transfer the final text has come as a status already.
    const OutcomeInfo& info = InfoOf(end.outcome);
    if (wasInTransfer && !info.messageBox) {
        WriteText(std::string(info.text) + "\n");
        std::fflush(stdout);
    }
}
