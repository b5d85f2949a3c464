#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download_owner.h"

// Stands where the Application page stands: keeps every status line and
// message box in order, and hands out the chosen image path.
class RecordingOwner final : public IDownloadOwner {
public:
    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override;
    void JobEnded(DownloadOutcome outcome) override;
    void ProgressMade(const DownloadProgress& progress) override;
    void FailureExplained(const FailureCause& cause) override;

    void SetPath(std::string path);
    // Runs on the worker's thread when the status line becomes `text`, as a
    // window would react to it before the worker goes on. Several may wait
    // for the same text; they run in the order they were given.
    void OnStatus(std::string text, std::function<void()> action);

    std::vector<std::string> Statuses() const;
    std::vector<std::string> Boxes() const;
    std::string LastStatus() const;
    std::vector<DownloadOutcome> Outcomes() const;
    std::vector<DownloadProgress> Progress() const;
    std::vector<FailureCause> Causes() const;
    // A cause came after the job had ended, where no front end looks for it.
    bool ExplainedAfterEnd() const;

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::vector<std::string> statuses_;
    std::vector<std::string> boxes_;
    std::vector<DownloadOutcome> outcomes_;
    std::vector<DownloadProgress> progress_;
    std::vector<FailureCause> causes_;
    bool explainedAfterEnd_ = false;
    std::vector<std::pair<std::string, std::function<void()>>> actions_;
};
