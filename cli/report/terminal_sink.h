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
// already handed to the port, and it never counts backwards. Once the whole
// image is acknowledged the bar gives way to the wait for the device's
// confirmation, with its limit.
//
// A run of several ports is a live board: one line per port, labelled with
// it, showing its progress bar or its last status (and in station mode its
// state and counters), redrawn in place. Lines the jobs write to standard
// error, and message texts, appear above the board.
//
// Every line fits the terminal's width as it is at each redraw, so a
// narrow terminal never wraps a line that is redrawn in place. With
// `colour`, the final text of a job is green for a success and red
// otherwise.
class TerminalSink final : public JobSink {
public:
    // A run of one port at `baud`.
    TerminalSink(std::uint32_t baud, bool colour);
    // The board of several ports.
    TerminalSink(const std::vector<std::string>& ports, bool colour);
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
        // The whole image is acknowledged; the device's confirmation is awaited.
        bool confirming = false;
        Clock::time_point confirmStart;
        std::optional<DownloadOutcome> outcome;
        std::optional<StationState> state;
        unsigned done = 0;
        unsigned failed = 0;
    };

    TerminalSink(const std::vector<std::string>& ports, double bytesPerSecond, bool board, bool colour);
    void RedrawLoop();
    // The rest with mutex_ held.
    // With `advance`, the bar moves on at the line's pace; without, it
    // shows no more than it has, and no less than what was acknowledged.
    void DrawBar(Clock::time_point now, bool advance = true);
    void DrawConfirming(Clock::time_point now);
    // Replaces the line the cursor is on.
    void DrawInPlace(const std::string& line);
    std::string Coloured(std::string_view text, DownloadOutcome outcome) const;
    void EndBarLine();
    void DrawBoard();
    void EraseBoard();
    std::string BoardLine(const std::string& port, const Row& row, Clock::time_point now) const;
    void Finish(const std::string& table);

    const bool board_;
    const bool colour_;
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
// With a `width`, the line is shorter than that: the bar narrows, then the
// time left, the rate and the bytes give way, in that order.
std::string ProgressBarLine(double bytes, std::uint32_t total, double seconds, std::size_t width = 0);

// What the terminal shows while the device confirms the whole image, e.g.
// "waiting for the device's confirmation (at most 100 s): 3 s".
std::string ConfirmationWaitLine(double seconds);

// `line` cut so that it leaves the last of `width` columns free, where a
// terminal would wrap; as it is for a width of 0 (unknown).
std::string FitToWidth(std::string line, std::size_t width);
