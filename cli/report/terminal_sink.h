#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "report/event_sink.h"

// Status texts on a terminal, with the transfer drawn as a progress bar
// (percent, bytes, rate, time left) instead of its percentage texts. The bar
// is redrawn at most ten times a second by a thread of its own, so it moves
// while a chunk crosses a slow line: between reports it advances at the pace
// of the last chunk (the line speed for the first), but never past what the
// device acknowledged plus the chunk already handed to the port.
class TerminalSink final : public EventSink {
public:
    explicit TerminalSink(std::uint32_t baud);
    ~TerminalSink() override;
    TerminalSink(const TerminalSink&) = delete;
    TerminalSink& operator=(const TerminalSink&) = delete;

    void Start(const JobStart&) override {}
    void Status(std::string_view text) override;
    void Progress(const DownloadProgress& progress) override;
    void Message(std::string_view text) override;
    void End(const JobEnd& end) override;

private:
    using Clock = std::chrono::steady_clock;

    void RedrawLoop();
    // Called with mutex_ held.
    void DrawBar(Clock::time_point now);
    void EndBarLine();

    double bytesPerSecond_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool inTransfer_ = false;
    bool barShown_ = false;
    DownloadProgress progress_;
    double shown_ = 0;
    Clock::time_point transferStart_;
    Clock::time_point chunkStart_;
    std::thread redraw_;
};

// The bar's line for `bytes` of `total` after `seconds`, e.g.
// "[#######-------------]  37%  388.0/1024.0 KiB  9.4 KiB/s  1:08 left".
std::string ProgressBarLine(double bytes, std::uint32_t total, double seconds);
