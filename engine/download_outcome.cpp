#include "download_outcome.h"

#include <array>

namespace {

// Exit status 1 is also what a shell reports for a crashed program.
constexpr std::array<OutcomeInfo, 13> kOutcomes{{
    {DownloadOutcome::kSuccess, "APP DownLoad Success !", false, 0, "success"},
    {DownloadOutcome::kOpenFailed, "Open serial port fail!", false, 3, "open_failed"},
    {DownloadOutcome::kHandshakeFailed, "Hand shack fail !", false, 4, "handshake_failed"},
    {DownloadOutcome::kStopped, "User Stop!", false, 5, "stopped"},
    {DownloadOutcome::kCantOpenFile, "Can't open file!", true, 6, "cant_open_file"},
    {DownloadOutcome::kFileSize, "File size error!", true, 7, "file_size"},
    {DownloadOutcome::kSendFailed, "Send failed!", false, 8, "send_failed"},
    {DownloadOutcome::kReceiveFailed, "Receive failed!", false, 9, "receive_failed"},
    {DownloadOutcome::kReceiveTimeout, "Receive timeout!", false, 10, "receive_timeout"},
    {DownloadOutcome::kDownloadFailed, "APP DownLoad Fail !", false, 11, "download_failed"},
    {DownloadOutcome::kNoOutcome, "No outcome", false, 1, "no_outcome"},
    {DownloadOutcome::kBadArguments, "bad arguments (the reason is on standard error)", false, 2, ""},
    {DownloadOutcome::kSomeFailed, "several ports: some devices failed (the summary says which)", false, 12, ""},
}};
constexpr std::size_t kJobOutcomes = static_cast<std::size_t>(DownloadOutcome::kNoOutcome);

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kOutcomes.size(); ++i) {
        if (static_cast<std::size_t>(kOutcomes[i].outcome) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InEnumOrder(), "InfoOf indexes the table by the outcome's value");

}  // namespace

std::span<const OutcomeInfo> OutcomeTable() { return std::span(kOutcomes).first(kJobOutcomes); }

std::span<const OutcomeInfo> ExitTable() { return kOutcomes; }

const OutcomeInfo& InfoOf(DownloadOutcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

std::optional<DownloadOutcome> OutcomeNamed(std::string_view jsonName) {
    for (const OutcomeInfo& info : kOutcomes) {
        if (!info.jsonName.empty() && info.jsonName == jsonName) {
            return info.outcome;
        }
    }
    return std::nullopt;
}
