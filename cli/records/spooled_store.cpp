/*
 * Wraps a PostgresStore with a spool: Put sends a record straight to the server only when nothing
 * for this database waits in the spool. Otherwise, or when the send fails, it commits the record's
 * JSON line to the spool. FlushLocked drains the spool oldest first and runs at start, before
 * every Put, from a background thread while queuing_ is set, and once more at destruction. One
 * mutex guards the server handle, the spool and the flags, shared by callers and the retry thread.
 */
#include "records/spooled_store.h"

#include <cstdio>

#include "records/record_json.h"
#include "report/production_log.h"

namespace {

// Records sent per look at the spool.
constexpr int kBatch = 100;

std::string Records(std::int64_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

void Say(const std::string& line) {
    std::fprintf(stderr, "pelmora-cli: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

SpooledStore::SpooledStore(DbUrl url, std::unique_ptr<PostgresStore> server, std::unique_ptr<Spool> spool,
                           std::chrono::milliseconds retryEvery)
    : url_(std::move(url)), server_(std::move(server)), spool_(std::move(spool)) {
    {
        const std::lock_guard lock(mutex_);
        // With no server at start records are queued from the beginning, so the retry thread
        // starts trying at once.
        queuing_ = server_ == nullptr;
        const std::int64_t earlier = spool_->Waiting(url_.shown);
        if (earlier > 0 && server_ != nullptr) {
            // Entries from an earlier run go first; with 5 waiting and 2 left the message says 3
            // were sent and 2 still wait.
            const std::int64_t left = FlushLocked();
            Say(url_.shown + ": " + Records(earlier - left) + " queued by an earlier run sent" +
                (left > 0 ? ", " + std::to_string(left) + " still waiting in " + spool_->Path() : std::string()));
        }
    }
    retry_ = std::thread([this, retryEvery] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, retryEvery);
            if (!stopping_ && queuing_) {
                FlushLocked();
            }
        }
    });
}

SpooledStore::~SpooledStore() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread uses this object, so it is joined before the last flush and before the members
    // go.
    retry_.join();
    const std::lock_guard lock(mutex_);
    const std::int64_t left = FlushLocked();
    if (left > 0) {
        Say(url_.shown + ": " + Records(left) + " waiting in " + spool_->Path() +
            "; the next run with this database sends them first");
    }
}

bool SpooledStore::Connect() {
    if (server_ != nullptr) {
        return true;
    }
    PgOpenFailure failure{};
    server_ = PostgresStore::Open(url_, lastError_, failure);
    return server_ != nullptr;
}

std::int64_t SpooledStore::FlushLocked() {
    std::int64_t waiting = spool_->Waiting(url_.shown);
    if (waiting == 0 || !Connect()) {
        return waiting;
    }
    const std::int64_t before = waiting;
    for (;;) {
        std::string error;
        const std::vector<Spool::Entry> entries = spool_->Oldest(url_.shown, kBatch, error);
        if (entries.empty()) {
            break;
        }
        for (const Spool::Entry& entry : entries) {
            ProductionRecord record;
            if (!ParseRecordJson(entry.record, record, error)) {
                // An unreadable line is reported and then removed like a sent one, so it cannot
                // block the entries behind it.
                Say(spool_->Path() + ": queued record " + std::to_string(entry.id) + " dropped: " + error);
            } else if (server_->Put(record, error) == PutResult::kFailed) {
                // Down again: keep it, and connect afresh next time.
                lastError_ = error;
                server_.reset();
                return spool_->Waiting(url_.shown);
            }
            // Added and already present records are removed alike; returning when Remove fails
            // keeps the loop from reading and sending the same batch again without end.
            if (!spool_->Remove(entry.id, error)) {
                return spool_->Waiting(url_.shown);
            }
        }
    }
    waiting = spool_->Waiting(url_.shown);
    // The return is announced only after queuing_ was set and only once the spool is empty; the
    // count is what waited at the start, dropped lines included.
    if (queuing_ && waiting == 0) {
        queuing_ = false;
        Say(url_.shown + " answers again: " + Records(before) + " sent from the spool");
    }
    return waiting;
}

std::int64_t SpooledStore::Flush() {
    const std::lock_guard lock(mutex_);
    return FlushLocked();
}

PutResult SpooledStore::Put(const ProductionRecord& record, std::string& error) {
    const std::lock_guard lock(mutex_);
    // Records go in order: nothing overtakes what waits.
    if (FlushLocked() == 0 && Connect()) {
        const PutResult sent = server_->Put(record, error);
        if (sent != PutResult::kFailed) {
            return sent;
        }
        // A failed send drops the connection, so the next Connect opens a new one, and the record
        // falls through to the spool with the server's error.
        server_.reset();
    } else {
        error = lastError_;
    }
    const std::string why = error;
    if (!spool_->Add(url_.shown, LogLine(record), error)) {
        error = why + "; and the spool " + spool_->Path() + " failed: " + error;
        return PutResult::kFailed;
    }
    if (!queuing_) {
        queuing_ = true;
        Say(url_.shown + ": " + why + "; queuing records in " + spool_->Path() + ", " +
            std::to_string(spool_->Waiting(url_.shown)) + " waiting");
    }
    // Spooled counts as added, so RecordStore::Write reports nothing for it.
    return PutResult::kAdded;
}

bool SpooledStore::Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
                        std::string& error) {
    const std::lock_guard lock(mutex_);
    // Reads come only from the server; records still in the spool are not among the results.
    if (!Connect()) {
        error = lastError_;
        return false;
    }
    return server_->Scan(period, each, error);
}

bool SpooledStore::Select(const RecordPeriod& period, const std::string& sql,
                          const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!Connect()) {
        error = lastError_;
        return false;
    }
    return server_->Select(period, sql, row, error);
}
