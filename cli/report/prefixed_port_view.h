#pragma once

#include <mutex>

#include "report/port_view.h"

// Plain lines, each prefixed with its port ("COM3: Application...37%"):
// status texts on standard output, message texts and the jobs' standard
// error on standard error, then the summary table on standard output.
class PrefixedPortView final : public PortView {
public:
    explicit PrefixedPortView(bool quiet) : quiet_(quiet) {}

    void Event(const std::string& port, const JsonFields& event) override;
    void ErrorLine(const std::string& port, std::string_view line) override;
    void State(const std::string& port, StationState state, unsigned done, unsigned failed) override;
    void Summary(const std::vector<PortSummary>& rows, int exitStatus) override;
    void StationSummary(const std::vector<StationTally>& tallies) override;

private:
    void Line(std::FILE* stream, const std::string& port, std::string_view text);

    bool quiet_;
    std::mutex mutex_;
};
