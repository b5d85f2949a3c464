#include "exit_status.h"

#include <cstdio>
#include <string_view>

#include "download_outcome.h"

namespace {

std::string Row(int status, std::string_view name, std::string_view meaning) {
    char start[48];
    std::snprintf(start, sizeof start, "%4d  %-17.*s ", status, static_cast<int>(name.size()), name.data());
    return start + std::string(meaning) + "\n";
}

}  // namespace

std::string ExitStatusTable() {
    std::string table;
    bool usageShown = false;
    for (const OutcomeInfo& info : OutcomeTable()) {
        if (info.exitStatus > kExitUsage && !usageShown) {
            table += Row(kExitUsage, "-", "bad arguments (the reason is on standard error)");
            usageShown = true;
        }
        table += Row(info.exitStatus, info.jsonName, std::string(info.text) + (info.messageBox ? " (message)" : ""));
    }
    table += Row(kExitSomeFailed, "-", "several ports: some devices failed (the summary says which)");
    return table;
}
