#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "records/record_store.h"
#include "records/sqlite_database.h"

// Records in an SQLite file (--db sqlite:PATH): each record one committed
// transaction, so several stations can share the file.
class SqliteStore : public RecordStore {
public:
    // Opens or creates the file and its tables; nothing, with why in
    // `error`, when it cannot or when its tables are newer than this program.
    static std::unique_ptr<SqliteStore> Open(const std::string& path, const std::string& shown, std::string& error);

    const std::string& Name() const override { return shown_; }
    PutResult Put(const ProductionRecord& record, std::string& error) override;
    bool Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
              std::string& error) override;
    bool Select(const RecordPeriod& period, const std::string& sql,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) override;

private:
    SqliteStore(std::string shown, SqliteHandle db);

    std::string shown_;
    std::mutex mutex_;
    SqliteHandle db_;
    SqliteStatement begin_;
    SqliteStatement commit_;
    SqliteStatement rollback_;
    SqliteStatement putRun_;
    SqliteStatement putRecord_;
};
