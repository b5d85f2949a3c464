#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "download_outcome.h"
#include "failure_cause.h"
#include "platform/port_error.h"

// How far a transfer has got. `acknowledged` bytes are confirmed by the
// device; `inFlight` bytes of the next chunk have been handed to the port and
// await their acknowledgement.
struct DownloadProgress {
    std::uint32_t acknowledged = 0;
    std::uint32_t total = 0;
    std::uint32_t inFlight = 0;
};

// The window (or front end) that owns a download's reports: the status line,
// the message boxes, and the chosen image path. The engine reaches its user
// only through this interface, so it never depends on a GUI toolkit.
//
// Beside the texts, the engine reports typed facts, so that no front end has
// to parse a text. Those calls come after the text they go with; a front end
// that shows only texts leaves them as they are.
class IDownloadOwner {
public:
    virtual ~IDownloadOwner() = default;

    // Replaces the whole status line. Called from the worker thread; returns
    // once the line has been updated.
    virtual void SetStatusText(std::string_view text) = 0;

    // Shows a message box with an OK button and waits until it is closed.
    virtual void ShowMessageBox(std::string_view text) = 0;

    // A copy of the chosen image path, taken safely against the user editing it.
    virtual std::string AppPath() = 0;

    // The job has ended this way; nothing else is reported after it.
    virtual void JobEnded(DownloadOutcome) {}

    // Why a job that opened its port failed, right before JobEnded: a failed
    // handshake, a reply that did not come right, a device gone, a time-out.
    virtual void FailureExplained(const FailureCause&) {}

    // The transfer has moved on: before each chunk, and once it is handed to the port.
    virtual void ProgressMade(const DownloadProgress&) {}

    // Why the port did not open, right after "Open serial port fail!".
    virtual void PortOpenFailed(const plat::PortError&) {}

protected:
    IDownloadOwner() = default;
    IDownloadOwner(const IDownloadOwner&) = default;
    IDownloadOwner& operator=(const IDownloadOwner&) = default;
};
