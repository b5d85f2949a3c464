#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download_outcome.h"
#include "download_owner.h"
#include "report/summary_table.h"

// What a job is about, reported once the image has passed its checks.
struct JobStart {
    std::string port;    // as the user named it: "COM7", "/dev/ttyUSB0"
    std::string device;  // what that opens, empty when nothing is there yet
    std::uint32_t baud = 0;
    std::string image;
    std::uint64_t size = 0;
    std::string sha256;  // empty unless asked for
    // What the image file was: "binary", "ihex", "srec", "elf".
    std::string format = "binary";
    // The lowest address it loaded; none for binary.
    std::optional<std::uint64_t> base;
};

struct JobEnd {
    DownloadOutcome outcome = DownloadOutcome::kSuccess;
    std::uint64_t bytes = 0;  // acknowledged by the device
    double seconds = 0;       // since the command started
    std::string text;         // when not the outcome's own: how a job without one died
    std::string reason;       // why it failed, in words; empty on success
    double jobSeconds = 0;       // from the job's start to its end
    double transferSeconds = 0;  // from the first chunk to the end; 0 when none was sent
    std::chrono::system_clock::time_point started{};  // when the job began
};

// What a station port is doing. kRemove: its board failed every try and
// waits to be taken away; it is not tried again until it has gone.
enum class StationState { kWaiting, kDownloading, kDone, kFailed, kRemove };

// The word a station state shows as ("waiting", "downloading", "done", "failed", "remove the board").
std::string_view StateName(StationState state);

// Where the events of jobs go: the terminal, plain lines, or JSON Lines.
// Every call names its port; one port's job is a run of one. The jobs of
// several ports call it concurrently; each sink serialises its own output.
class JobSink {
public:
    virtual ~JobSink() = default;
    virtual void Start(const std::string& port, const JobStart& start) = 0;
    // A status text, exactly as the engine shows it.
    virtual void Status(const std::string& port, std::string_view text) = 0;
    virtual void Progress(const std::string& port, const DownloadProgress& progress) = 0;
    // A message box text.
    virtual void Message(const std::string& port, std::string_view text) = 0;
    virtual void End(const std::string& port, const JobEnd& end) = 0;
    // A line a port's job wrote to standard error: the port in use, a cause, a trace.
    virtual void ErrorLine(const std::string& port, std::string_view line) = 0;
    // Station mode: the port's state changed, with its counters.
    virtual void State(const std::string& port, StationState state, unsigned done, unsigned failed) = 0;
    virtual void Summary(const std::vector<PortSummary>& rows, int exitStatus) = 0;
    virtual void StationSummary(const std::vector<StationTally>& tallies) = 0;

protected:
    JobSink() = default;
    JobSink(const JobSink&) = default;
    JobSink& operator=(const JobSink&) = default;
};

// The text an end shows: its own, or its outcome's.
std::string_view EndText(const JobEnd& end);
