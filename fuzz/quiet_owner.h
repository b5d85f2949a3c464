#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "download_owner.h"

// Keeps what the engine reports and shows nothing.
class QuietOwner final : public IDownloadOwner {
public:
    void SetStatusText(std::string_view text) override { statuses.emplace_back(text); }
    void ShowMessageBox(std::string_view text) override { boxes.emplace_back(text); }
    std::string AppPath() override { return path; }
    void JobEnded(DownloadOutcome outcome) override { outcomes.push_back(outcome); }

    std::string path;
    std::vector<std::string> statuses;
    std::vector<std::string> boxes;
    std::vector<DownloadOutcome> outcomes;
};
