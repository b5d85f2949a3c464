#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "report/port_view.h"

// A live board on a terminal: one line per port, labelled with it, showing
// its progress bar or its last status (and in station mode its state and
// counters), redrawn in place at most ten times a second. Lines the jobs
// write to standard error, and message texts, appear above the board.
class BoardPortView final : public PortView {
public:
    explicit BoardPortView(const std::vector<std::string>& ports);
    ~BoardPortView() override;
    BoardPortView(const BoardPortView&) = delete;
    BoardPortView& operator=(const BoardPortView&) = delete;

    void Event(const std::string& port, const JsonFields& event) override;
    void ErrorLine(const std::string& port, std::string_view line) override;
    void State(const std::string& port, StationState state, unsigned done, unsigned failed) override;
    void Summary(const std::vector<PortSummary>& rows, int exitStatus) override;
    void StationSummary(const std::vector<StationTally>& tallies) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Row {
        std::string text;  // the last status, or the outcome's text
        std::uint64_t bytes = 0;
        std::uint64_t total = 0;
        bool inTransfer = false;
        Clock::time_point transferStart;
        std::optional<StationState> state;
        unsigned done = 0;
        unsigned failed = 0;
    };

    void RedrawLoop();
    // With mutex_ held.
    void Draw();
    void Erase();
    std::string RowLine(const std::string& port, const Row& row, Clock::time_point now) const;

    std::vector<std::string> order_;
    std::size_t labelWidth_ = 0;
    std::map<std::string, Row> rows_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool finished_ = false;
    std::size_t drawnLines_ = 0;
    std::thread redraw_;
};
