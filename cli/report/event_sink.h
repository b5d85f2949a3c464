#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "download_outcome.h"
#include "download_owner.h"

// What a job is about, reported once the image has passed its checks.
struct JobStart {
    std::string port;    // as the user named it: "COM7", "/dev/ttyUSB0"
    std::string device;  // what that opens, empty when nothing is there yet
    std::uint32_t baud = 0;
    std::string image;
    std::uint64_t size = 0;
    std::string sha256;  // empty unless asked for
};

struct JobEnd {
    DownloadOutcome outcome = DownloadOutcome::kSuccess;
    std::uint64_t bytes = 0;  // acknowledged by the device
    double seconds = 0;       // since the command started
};

// Where one job's events go: the terminal, plain lines, or JSON Lines. A
// runner of several jobs gives each its own sink.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Start(const JobStart& start) = 0;
    // A status text, exactly as the engine shows it.
    virtual void Status(std::string_view text) = 0;
    virtual void Progress(const DownloadProgress& progress) = 0;
    // A message box text.
    virtual void Message(std::string_view text) = 0;
    virtual void End(const JobEnd& end) = 0;

protected:
    EventSink() = default;
    EventSink(const EventSink&) = default;
    EventSink& operator=(const EventSink&) = default;
};
