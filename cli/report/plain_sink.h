#pragma once

#include <cstdio>
#include <mutex>

#include "report/job_sink.h"

// Status texts one per line on standard output, message texts on standard
// error: what scripts read. Quiet keeps only the final status text. A run of
// several ports prefixes each line with its port ("COM3: Application...37%"),
// adds the jobs' standard error and ends with the summary table.
class PlainSink final : public JobSink {
public:
    PlainSink(bool quiet, bool severalPorts = false) : quiet_(quiet), severalPorts_(severalPorts) {}

    void Start(const std::string&, const JobStart&) override {}
    void Status(const std::string& port, std::string_view text) override;
    void Progress(const std::string&, const DownloadProgress&) override {}
    void Message(const std::string& port, std::string_view text) override;
    void End(const std::string& port, const JobEnd& end) override;
    void ErrorLine(const std::string& port, std::string_view line) override;
    void State(const std::string& port, StationState state, unsigned done, unsigned failed) override;
    void Summary(const std::vector<PortSummary>& rows, int exitStatus) override;
    void StationSummary(const std::vector<StationTally>& tallies) override;

private:
    void Line(std::FILE* stream, const std::string& port, std::string_view text);

    bool quiet_;
    bool severalPorts_;
    std::mutex mutex_;
};
