#pragma once

#include <map>
#include <mutex>

#include "report/job_sink.h"
#include "report/json_line.h"

// One JSON object per event on standard output. The keys are an interface:
// add new ones, never rename or drop one. A run of several ports names the
// port in every event, right after "event"; a run of one names it in its
// start event only.
class JsonSink final : public JobSink {
public:
    explicit JsonSink(bool severalPorts = false) : severalPorts_(severalPorts) {}

    void Start(const std::string& port, const JobStart& start) override;
    void Status(const std::string& port, std::string_view text) override;
    void Progress(const std::string& port, const DownloadProgress& progress) override;
    void Message(const std::string& port, std::string_view text) override;
    void End(const std::string& port, const JobEnd& end) override;
    void ErrorLine(const std::string& port, std::string_view line) override;
    void State(const std::string& port, StationState state, unsigned done, unsigned failed) override;
    void Summary(const std::vector<PortSummary>& rows, int exitStatus) override;
    void StationSummary(const std::vector<StationTally>& tallies) override;

private:
    JsonLine Event(std::string_view name, const std::string& port) const;
    void Emit(const JsonLine& line);

    bool severalPorts_;
    std::mutex mutex_;
    std::map<std::string, std::uint32_t> lastBytes_;  // progress is reported when it changes
};
