#pragma once

#include <string>
#include <string_view>

// The window (or front end) that owns a download's reports: the status line,
// the message boxes, and the chosen image path. The engine reaches its user
// only through this interface, so it never depends on a GUI toolkit.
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

protected:
    IDownloadOwner() = default;
    IDownloadOwner(const IDownloadOwner&) = default;
    IDownloadOwner& operator=(const IDownloadOwner&) = default;
};
