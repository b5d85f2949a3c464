/*
 * Reads JSON Lines one line at a time, parses each line into a record and stores it, counting what
 * happened to every line in the tally. The tally keeps the counts made so far when the database
 * fails partway.
 */
#include "records/import_records.h"

#include "records/record_json.h"

bool ImportRecords(RecordStore& store, std::istream& in, ImportTally& tally,
                   const std::function<void(std::uint64_t line, const std::string& why)>& refuse, std::string& error) {
    std::string line;
    // Blank lines are skipped without being counted, but they still advance the line number passed
    // to refuse.
    for (std::uint64_t number = 1; std::getline(in, line); ++number) {
        // Files from Windows stations end their lines with CR LF.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        ProductionRecord record;
        std::string why;
        if (!ParseRecordJson(line, record, why)) {
            ++tally.refused;
            refuse(number, why);
            continue;
        }
        // The first database failure ends the import at once, with error already set by Put.
        switch (store.Put(record, error)) {
            case PutResult::kAdded: ++tally.added; break;
            case PutResult::kPresent: ++tally.present; break;
            case PutResult::kFailed: return false;
        }
    }
    return true;
}
