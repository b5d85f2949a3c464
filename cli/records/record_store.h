#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/record_writer.h"

// Records that ended in [since, until); either end open when not given.
struct RecordPeriod {
    std::optional<std::chrono::system_clock::time_point> since;
    std::optional<std::chrono::system_clock::time_point> until;
};

enum class PutResult { kAdded, kPresent, kFailed };

// A records database as the rest of the command line sees it: SQLite,
// PostgreSQL, or PostgreSQL with a spool for its outages. Every record is
// stored once by its id (run id, sequence), however often it is put.
class RecordStore : public RecordWriter {
public:
    // The database as it may be shown: a password in its URL is hidden.
    virtual const std::string& Name() const = 0;
    // Stores the record, committed, unless one with its id is there already.
    virtual PutResult Put(const ProductionRecord& record, std::string& error) = 0;
    // Hands every record of the period to `each`, in order of end time.
    virtual bool Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
                      std::string& error) = 0;
    // Runs a read-only `sql` in which "period" names the records of the
    // period (with a column "day", the UTC date of their end, YYYY-MM-DD),
    // handing each row to `row` as text; NULL as "". The same text serves
    // both databases.
    virtual bool Select(const RecordPeriod& period, const std::string& sql,
                        const std::function<void(const std::vector<std::string>&)>& row, std::string& error) = 0;
    // Put, saying on standard error why a record was not kept.
    bool Write(const ProductionRecord& record) override;
};
