#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "download_owner.h"

// Keeps what the engine reports and shows nothing. Statuses are kept as
// lines of one string and Reset keeps the storage, so a harness that reuses
// one owner allocates nothing per run.
class QuietOwner final : public IDownloadOwner {
public:
    void SetStatusText(std::string_view text) override {
        statuses.append(text);
        statuses.push_back('\n');
    }
    void ShowMessageBox(std::string_view text) override { boxes.emplace_back(text); }
    std::string AppPath() override { return path; }
    void JobEnded(DownloadOutcome outcome) override { outcomes.push_back(outcome); }

    // Whether one of the statuses was exactly `text`.
    bool StatusShown(std::string_view text) const {
        for (std::size_t at = 0; at < statuses.size();) {
            const std::size_t end = statuses.find('\n', at);
            if (std::string_view(statuses).substr(at, end - at) == text) {
                return true;
            }
            at = end + 1;
        }
        return false;
    }

    void Reset() {
        statuses.clear();
        boxes.clear();
        outcomes.clear();
    }

    std::string path;
    std::string statuses;
    std::vector<std::string> boxes;
    std::vector<DownloadOutcome> outcomes;
};
