#pragma once

#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <string>

#include "records/db_url.h"
#include "records/record_store.h"

struct PgFinish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using PgConnection = std::unique_ptr<PGconn, PgFinish>;

// Why a PostgreSQL database could not be opened.
enum class PgOpenFailure {
    kUnreachable,  // no server answered: worth trying again later
    kRefused,      // it answered no: credentials, or tables newer than this program
};

// Records on a PostgreSQL server: each record one statement, committed
// before Put returns.
class PostgresStore : public RecordStore {
public:
    // Connects and makes or checks the tables; nothing, with why in `error`
    // and what kind of failure in `failure`, when it cannot.
    static std::unique_ptr<PostgresStore> Open(const DbUrl& url, std::string& error, PgOpenFailure& failure);

    const std::string& Name() const override { return shown_; }
    PutResult Put(const ProductionRecord& record, std::string& error) override;
    bool Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
              std::string& error) override;
    bool Select(const RecordPeriod& period, const std::string& sql,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) override;

private:
    PostgresStore(std::string shown, PgConnection connection);

    std::string shown_;
    std::mutex mutex_;
    PgConnection connection_;
};
