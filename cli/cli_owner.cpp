#include "cli_owner.h"

#include <utility>

CliOwner::CliOwner(std::string imagePath, bool redrawInPlace)
    : imagePath_(std::move(imagePath)), redrawInPlace_(redrawInPlace) {}

CliOwner::~CliOwner() { EndStatusLine(); }

void CliOwner::SetStatusText(std::string_view text) {
    if (redrawInPlace_) {
        // Carriage return and erase-line keep one status line on a terminal.
        std::fprintf(stdout, "\r\033[K%.*s", static_cast<int>(text.size()), text.data());
        statusLineOpen_ = true;
    } else {
        std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    std::fflush(stdout);
    if (const ExitStatus status = OutcomeOf(text); status != kExitNoOutcome) {
        outcome_ = status;
    }
}

void CliOwner::ShowMessageBox(std::string_view text) {
    EndStatusLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    if (const ExitStatus status = OutcomeOf(text); status != kExitNoOutcome) {
        outcome_ = status;
    }
}

std::string CliOwner::AppPath() { return imagePath_; }

void CliOwner::EndStatusLine() {
    if (statusLineOpen_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        statusLineOpen_ = false;
    }
}
