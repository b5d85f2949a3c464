#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "records/yield_report.h"

struct RecordsOptions {
    enum class Command { kNone, kImport, kReport, kExport };
    Command command = Command::kNone;
    std::string db;  // --db, else $PELMORA_DB
    RecordPeriod period;
    ReportKey by = ReportKey::kNone;
    bool json = false;
    bool csv = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// Parses the arguments after the program name, GNU style; `environmentDb`
// is $PELMORA_DB (or empty). On a mistake, nothing and one line saying what
// is wrong in `error`.
std::optional<RecordsOptions> ParseRecordsOptions(std::span<const char* const> args, const std::string& environmentDb,
                                                  std::string& error);

std::string RecordsUsage();
std::string RecordsVersion();
