#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Every way a download job can end. Front ends act on these values; the
// status texts are for people.
enum class DownloadOutcome : std::uint8_t {
    kSuccess,
    kOpenFailed,
    kHandshakeFailed,
    kStopped,
    kCantOpenFile,
    kFileSize,
    kSendFailed,
    kReceiveFailed,
    kReceiveTimeout,
    kDownloadFailed,
};

struct OutcomeInfo {
    DownloadOutcome outcome;
    std::string_view text;      // the status line or message box text
    bool messageBox;            // shown as a message box rather than a status line
    int exitStatus;             // of the command line
    std::string_view jsonName;  // stable name in machine-readable reports
};

// One row per outcome, in the order of the enumeration.
std::span<const OutcomeInfo> OutcomeTable();
const OutcomeInfo& InfoOf(DownloadOutcome outcome);
