#pragma once

#include <string_view>

// Exit statuses of pelmora-cli, one per way a download can end.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 2,
    kExitOpenFailed = 3,
    kExitHandshakeFailed = 4,
    kExitStopped = 5,
    kExitCantOpenFile = 6,
    kExitFileSize = 7,
    kExitSendFailed = 8,
    kExitReceiveFailed = 9,
    kExitReceiveTimeout = 10,
    kExitDownloadFailed = 11,
    kExitNoOutcome = 12,
};

// The exit status a final report stands for, or kExitNoOutcome when the text
// is not one that ends a download (progress, "connecting...", ...).
ExitStatus OutcomeOf(std::string_view report);
