#include "exit_status.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

std::string Row(int status, std::string_view name, std::string_view meaning) {
    char start[48];
    std::snprintf(start, sizeof start, "%4d  %-17.*s ", status, static_cast<int>(name.size()), name.data());
    return start + std::string(meaning) + "\n";
}

}  // namespace

std::string ExitStatusTable() {
    std::vector<OutcomeInfo> rows;
    for (const OutcomeInfo& info : ExitTable()) {
        // Status 1 is not listed: a shell gives it for a crashed program too,
        // so it says nothing certain.
        if (info.outcome != DownloadOutcome::kNoOutcome) {
            rows.push_back(info);
        }
    }
    std::ranges::stable_sort(rows, {}, &OutcomeInfo::exitStatus);
    std::string table;
    for (const OutcomeInfo& info : rows) {
        table += Row(info.exitStatus, info.jsonName.empty() ? "-" : info.jsonName,
                     std::string(info.text) + (info.messageBox ? " (message)" : ""));
    }
    return table;
}
