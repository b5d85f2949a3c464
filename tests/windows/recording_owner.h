#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "download_owner.h"

// Keeps every status line and message box a download reports, in order,
// from whichever thread reports them.
class RecordingOwner final : public IDownloadOwner {
public:
    explicit RecordingOwner(std::string appPath = {});

    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override;

    std::vector<std::string> Statuses() const;
    std::vector<std::string> MessageBoxes() const;

    // True once `text` has been the status line, false after `limit`.
    bool WaitForStatus(std::string_view text, std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string appPath_;
    std::vector<std::string> statuses_;
    std::vector<std::string> messageBoxes_;
};
