// pelmora-records: production records of pelmora-cli in a database: import
// JSON Lines, report yield, export CSV.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "records/export_csv.h"
#include "records/import_records.h"
#include "records/open_store.h"
#include "records/yield_report.h"
#include "records_options.h"

namespace {

// Exit statuses: 0 when everything worked; 1 when an import finished but a file was unreadable or
// a line was refused; 2 for a usage error or a database failure.
constexpr int kExitSomeRefused = 1;
constexpr int kExitError = 2;

// Files are imported one after another. An unreadable file is reported and skipped. Refused lines
// are reported as FILE:LINE through the callback. A store failure returns 2 at once, and files
// imported before it stay stored.
int Import(RecordStore& store, const std::vector<std::string>& files) {
    bool everyLine = true;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pelmora-records: %s: cannot be read\n", file.c_str());
            everyLine = false;
            continue;
        }
        ImportTally tally;
        std::string error;
        const bool stored = ImportRecords(
            store, in, tally,
            [&](std::uint64_t line, const std::string& why) {
                std::fprintf(stderr, "pelmora-records: %s:%llu: %s\n", file.c_str(),
                             static_cast<unsigned long long>(line), why.c_str());
            },
            error);
        if (!stored) {
            std::fprintf(stderr, "pelmora-records: %s: %s\n", store.Name().c_str(), error.c_str());
            return kExitError;
        }
        std::printf("%s: %llu records stored, %llu already there, %llu lines refused\n", file.c_str(),
                    static_cast<unsigned long long>(tally.added), static_cast<unsigned long long>(tally.present),
                    static_cast<unsigned long long>(tally.refused));
        // Once any file has refused a line, the result stays 1 even if later files are clean.
        everyLine = everyLine && tally.refused == 0;
    }
    return everyLine ? 0 : kExitSomeRefused;
}

int Report(RecordStore& store, const RecordsOptions& options) {
    std::vector<YieldRow> rows;
    std::string error;
    if (!YieldReport(store, options.period, options.by, rows, error)) {
        std::fprintf(stderr, "pelmora-records: %s: %s\n", store.Name().c_str(), error.c_str());
        return kExitError;
    }
    // JSON is checked first and CSV second, with the table as the default. The parser already
    // refuses --json together with --csv.
    const std::string text = options.json  ? YieldJson(rows, options.by)
                             : options.csv ? YieldCsv(rows, options.by)
                                           : YieldTable(rows, options.by);
    std::fputs(text.c_str(), stdout);
    return 0;
}

int Export(RecordStore& store, const RecordsOptions& options) {
    std::string error;
    if (!ExportCsv(store, options.period, stdout, error)) {
        std::fprintf(stderr, "pelmora-records: %s: %s\n", store.Name().c_str(), error.c_str());
        return kExitError;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An unset PELMORA_DB is passed as an empty string, which the parser treats as having no
    // default database.
    const char* environmentDb = std::getenv("PELMORA_DB");
    std::string error;
    const std::optional<RecordsOptions> options = ParseRecordsOptions(
        {argv + 1, static_cast<std::size_t>(argc - 1)}, environmentDb != nullptr ? environmentDb : "", error);
    if (!options) {
        std::fprintf(stderr, "pelmora-records: %s\nTry 'pelmora-records --help'.\n", error.c_str());
        return kExitError;
    }
    // Help and version are answered before the store is opened, so they work without any database.
    if (options->help) {
        std::fputs(RecordsUsage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("%s\n", RecordsVersion().c_str());
        return 0;
    }
    // A single store is opened here and handed to whichever command runs.
    const std::unique_ptr<RecordStore> store = OpenRecordStore(options->db, StoreUse::kTool, error);
    if (!store) {
        std::fprintf(stderr, "pelmora-records: %s\n", error.c_str());
        return kExitError;
    }
    switch (options->command) {
        case RecordsOptions::Command::kImport: return Import(*store, options->files);
        case RecordsOptions::Command::kReport: return Report(*store, *options);
        case RecordsOptions::Command::kExport: return Export(*store, *options);
        case RecordsOptions::Command::kNone: break;
    }
    // Reached only with kNone, which the parser returns only together with help or version. Both
    // of those returned above, so this case ends as an error.
    return kExitError;
}
