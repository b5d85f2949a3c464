#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "records/db_url.h"
#include "records/postgres_store.h"
#include "records/spool.h"

// A PostgreSQL database that may be away: while it cannot be reached, or a
// write fails, each record is committed to the spool instead, and the spool
// is sent in order once the server answers again (at the next record, and
// every few seconds). Said once per outage on standard error.
class SpooledStore : public RecordStore {
public:
    // `server` may be null: the server could not be reached at start.
    SpooledStore(DbUrl url, std::unique_ptr<PostgresStore> server, std::unique_ptr<Spool> spool,
                 std::chrono::milliseconds retryEvery);
    // Tries once more, then says how many records still wait and where.
    ~SpooledStore() override;
    SpooledStore(const SpooledStore&) = delete;
    SpooledStore& operator=(const SpooledStore&) = delete;

    const std::string& Name() const override { return url_.shown; }
    PutResult Put(const ProductionRecord& record, std::string& error) override;
    bool Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
              std::string& error) override;
    bool Select(const RecordPeriod& period, const std::string& sql,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) override;
    // Sends what waits, oldest first; the number still waiting.
    std::int64_t Flush();

private:
    std::int64_t FlushLocked();
    bool Connect();

    DbUrl url_;
    std::mutex mutex_;
    std::unique_ptr<PostgresStore> server_;
    std::unique_ptr<Spool> spool_;
    std::string lastError_;  // why the server could not be reached last
    bool queuing_ = false;  // said that records are being queued, this outage
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread retry_;
};
