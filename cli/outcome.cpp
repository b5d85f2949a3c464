/*
 * Maps the final report of a download to its exit status by exact, case-sensitive comparison with
 * a fixed table. Any other text, such as progress or a report with different spacing, gives
 * kExitNoOutcome.
 */
#include "outcome.h"

#include <array>
#include <utility>

ExitStatus OutcomeOf(std::string_view report) {
    static constexpr std::array<std::pair<std::string_view, ExitStatus>, 10> kOutcomes{{
        {"APP DownLoad Success !", kExitSuccess},
        {"Open serial port fail!", kExitOpenFailed},
        {"Hand shack fail !", kExitHandshakeFailed},
        {"User Stop!", kExitStopped},
        {"Can't open file!", kExitCantOpenFile},
        {"File size error!", kExitFileSize},
        {"Send failed!", kExitSendFailed},
        {"Receive failed!", kExitReceiveFailed},
        {"Receive timeout!", kExitReceiveTimeout},
        {"APP DownLoad Fail !", kExitDownloadFailed},
    }};
    // This is a linear search and the first equal text wins. Each text appears once, so order does
    // not matter.
    for (const auto& [text, status] : kOutcomes) {
        if (report == text) {
            return status;
        }
    }
    return kExitNoOutcome;
}
