#pragma once

#include <cstdio>
#include <string>

#include "download_owner.h"
#include "outcome.h"

// The command line as owner of a download: the status line goes to standard
// output, message boxes to standard error.
class CliOwner final : public IDownloadOwner {
public:
    CliOwner(std::string imagePath, bool redrawInPlace);
    ~CliOwner() override;
    CliOwner(const CliOwner&) = delete;
    CliOwner& operator=(const CliOwner&) = delete;

    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override;

    // The exit status the last final report stands for.
    ExitStatus Outcome() const { return outcome_; }

private:
    void EndStatusLine();

    std::string imagePath_;
    bool redrawInPlace_;
    bool statusLineOpen_ = false;
    ExitStatus outcome_ = kExitNoOutcome;
};
