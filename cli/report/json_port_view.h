#pragma once

#include <mutex>

#include "report/port_view.h"

// JSON Lines on standard output: each job's events with "port" added, the
// station's states, and the summary as objects of their own.
class JsonPortView final : public PortView {
public:
    void Event(const std::string& port, const JsonFields& event) override;
    void ErrorLine(const std::string& port, std::string_view line) override;
    void State(const std::string& port, StationState state, unsigned done, unsigned failed) override;
    void Summary(const std::vector<PortSummary>& rows, int exitStatus) override;
    void StationSummary(const std::vector<StationTally>& tallies) override;

private:
    void Emit(const std::string& line);

    std::mutex mutex_;
};
