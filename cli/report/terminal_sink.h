#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "report/job_sink.h"

// Jobs on a terminal, redrawn at most ten times a second by a thread of its own.
//
// A run of one port shows its status texts line by line, with the transfer
// drawn as a progress bar (percent, bytes, rate, time left) instead of its
// percentage texts. Between reports the bar advances at the pace of the last
// chunk (the line speed for the first), so it moves while a chunk crosses a
// slow line, but never past what the device acknowledged plus the chunk
// already handed to the port.
//
// A run of several ports is a live board: one line per port, labelled with
// it, showing its progress bar or its last status (and in station mode its
// state and counters), redrawn in place. Lines the jobs write to standard
// error, and message texts, appear above the board.
class TerminalSink final : public JobSink {
public:
    // A run of one port at `baud`.
    explicit TerminalSink(std::uint32_t baud);
    // The board of several ports.
    explicit TerminalSink(const std::vector<std::string>& ports);
    ~TerminalSink() override;
    TerminalSink(const TerminalSink&) = delete;
    TerminalSink& operator=(const TerminalSink&) = delete;

    void Start(const std::string&, const JobStart&) override {}
    void Status(const std::string& port, std::string_view text) override;
    void Progress(const std::string& port, const DownloadProgress& progress) override;
    void Message(const std::string& port, std::string_view text) override;
    void End(const std::string& port, const JobEnd& end) override;
    void ErrorLine(const std::string& port, std::string_view line) override;
    void State(const std::string& port, StationState state, unsigned done, unsigned failed) override;
    void Summary(const std::vector<PortSummary>& rows, int exitStatus) override;
    void StationSummary(const std::vector<StationTally>& tallies) override;

private:
    using Clock = std::chrono::steady_clock;
    // One port's job as shown.
    struct Row {
        std::string text = "starting";  // the last status, or the outcome's text
        DownloadProgress progress;
        bool inTransfer = false;
        Clock::time_point transferStart;
        Clock::time_point chunkStart;
        double shown = 0;  // bytes the bar shows
        std::optional<StationState> state;
        unsigned done = 0;
        unsigned failed = 0;
    };

    TerminalSink(const std::vector<std::string>& ports, double bytesPerSecond, bool board);
    void RedrawLoop();
    // The rest with mutex_ held.
    void DrawBar(Clock::time_point now);
    void EndBarLine();
    void DrawBoard();
    void EraseBoard();
    std::string BoardLine(const std::string& port, const Row& row, Clock::time_point now) const;
    void Finish(const std::string& table);

    const bool board_;
    std::vector<std::string> order_;
    std::size_t labelWidth_ = 0;
    double bytesPerSecond_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool finished_ = false;
    bool barShown_ = false;
    std::size_t drawnLines_ = 0;
    std::map<std::string, Row> rows_;
    Row* single_ = nullptr;  // a run of one: its only row
    std::thread redraw_;
};

// The bar's line for `bytes` of `total` after `seconds`, e.g.
// "[#######-------------]  37%  388.0/1024.0 KiB  9.4 KiB/s  1:08 left".
std::string ProgressBarLine(double bytes, std::uint32_t total, double seconds);
