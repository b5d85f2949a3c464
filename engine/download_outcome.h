#pragma once

#include <cstdint>
#include <optional>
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
    // The command line's own ends, which no download job reports: a job
    // whose process died before it said how it ended, arguments refused,
    // and several ports of which some failed.
    kNoOutcome,
    kBadArguments,
    kSomeFailed,
};

struct OutcomeInfo {
    DownloadOutcome outcome;
    std::string_view text;      // the status line or message box text
    bool messageBox;            // shown as a message box rather than a status line
    int exitStatus;             // of the command line
    std::string_view jsonName;  // stable name in machine-readable reports; empty when none
};

// The rows of the outcomes a download job reports, in the order of the enumeration.
std::span<const OutcomeInfo> OutcomeTable();
// Every row, the command line's own ends included, in the order of the enumeration.
std::span<const OutcomeInfo> ExitTable();
const OutcomeInfo& InfoOf(DownloadOutcome outcome);
// The outcome whose JSON name this is.
std::optional<DownloadOutcome> OutcomeNamed(std::string_view jsonName);
