/*
 * Keeps records in an SQLite file that several stations may write at once. Open sets up the tables
 * through Migrate and then prepares the statements Put reuses. Put writes a run row and a record
 * row in one write transaction, and Scan and Select read the records whose end falls in a period.
 * All three take the store's mutex, since they share one connection and its statements. Times are
 * bound and read as IsoUtc text.
 */
#include "records/sqlite_store.h"

#include <chrono>

#include "report/iso_time.h"
#include "records/schema.h"

namespace {

// Makes or checks the tables in one write transaction, so a second station
// starting at the same moment waits and then finds them made.
bool Migrate(sqlite3* db, std::string& error) {
    // The schema_version table is made here because the schema text only inserts into it.
    if (!SqliteExec(db, "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);",
                    error)) {
        return false;
    }
    const SqliteStatement version = SqlitePrepare(db, "SELECT max(version) FROM schema_version", error);
    // max over an empty table yields one row holding NULL, which marks a database with no tables
    // yet.
    bool ok = version && sqlite3_step(version.get()) == SQLITE_ROW;
    if (version && !ok) {
        error = sqlite3_errmsg(db);
    }
    if (ok && sqlite3_column_type(version.get(), 0) == SQLITE_NULL) {
        ok = SqliteExec(db, SqliteSchema(), error);
    } else if (ok && sqlite3_column_int(version.get(), 0) > kSchemaVersion) {
        // A database at version 2 is refused with "its tables are of version 2, newer than this
        // program's 1"; an equal or older version is left as it is.
        error = "its tables are of version " + std::to_string(sqlite3_column_int(version.get(), 0)) +
                ", newer than this program's " + std::to_string(kSchemaVersion) + ": use a newer pelmora";
        ok = false;
    }
    std::string ignored;
    // On failure the rollback's own message goes to ignored, so error keeps the first cause; the
    // result is true only when ok and the commit succeeded.
    return SqliteExec(db, ok ? "COMMIT" : "ROLLBACK", ok ? error : ignored) && ok;
}

std::chrono::system_clock::time_point TimeOf(sqlite3_stmt* row, int column) {
    // A time that does not parse reads as the clock's epoch.
    return ParseIsoUtc(ColumnText(row, column)).value_or(std::chrono::system_clock::time_point());
}

}  // namespace

SqliteStore::SqliteStore(std::string shown, SqliteHandle db) : shown_(std::move(shown)), db_(std::move(db)) {}

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, const std::string& shown,
                                               std::string& error) {
    SqliteHandle db = OpenSqlite(path, error);
    if (!db || !Migrate(db.get(), error)) {
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(shown, std::move(db)));
    sqlite3* raw = store->db_.get();
    store->begin_ = SqlitePrepare(raw, "BEGIN IMMEDIATE", error);
    store->commit_ = SqlitePrepare(raw, "COMMIT", error);
    store->rollback_ = SqlitePrepare(raw, "ROLLBACK", error);
    // A run seen again widens its span to the earliest start and the latest end; on ISO text, min
    // and max pick the earliest and latest times.
    store->putRun_ = SqlitePrepare(raw,
                                   "INSERT INTO runs (run_id, host, version, image, size, sha256, started, ended) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (run_id) DO UPDATE SET "
                                   "started = min(started, excluded.started), ended = max(ended, excluded.ended)",
                                   error);
    // A record whose (run_id, seq) is stored already is left as it is, which Put reports as
    // kPresent.
    store->putRecord_ = SqlitePrepare(raw,
                                      (std::string("INSERT INTO records (") + kRecordColumns +
                                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                                       "?16, ?17, ?18, ?19, ?20, ?21) ON CONFLICT (run_id, seq) DO NOTHING")
                                          .c_str(),
                                      error);
    if (!store->begin_ || !store->commit_ || !store->rollback_ || !store->putRun_ || !store->putRecord_) {
        return nullptr;
    }
    return store;
}

PutResult SqliteStore::Put(const ProductionRecord& r, std::string& error) {
    const std::lock_guard lock(mutex_);
    sqlite3* db = db_.get();
    const auto step = [&](sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        // Every statement is reset after its step so it can be bound and stepped again at the next
        // Put.
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
        return true;
    };
    if (!step(begin_.get())) {
        return PutResult::kFailed;
    }
    // The run's start is worked back from this record's seconds, not its started field: ended
    // 10:00:30 with seconds 30 gives 10:00:00.
    const auto runStarted = r.ended - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                          std::chrono::duration<double>(r.seconds));
    sqlite3_stmt* run = putRun_.get();
    BindText(run, 1, r.runId);
    BindText(run, 2, r.host);
    BindText(run, 3, r.version);
    BindText(run, 4, r.image);
    sqlite3_bind_int64(run, 5, static_cast<sqlite3_int64>(r.size));
    BindText(run, 6, r.sha256);
    BindText(run, 7, IsoUtc(runStarted));
    BindText(run, 8, IsoUtc(r.ended));
    sqlite3_stmt* rec = putRecord_.get();
    BindText(rec, 1, r.runId);
    sqlite3_bind_int64(rec, 2, static_cast<sqlite3_int64>(r.sequence));
    BindText(rec, 3, IsoUtc(r.started));
    BindText(rec, 4, IsoUtc(r.ended));
    BindText(rec, 5, r.host);
    BindText(rec, 6, r.version);
    BindText(rec, 7, r.port);
    BindText(rec, 8, r.device);
    BindText(rec, 9, r.usbSerial);
    BindText(rec, 10, r.image);
    sqlite3_bind_int64(rec, 11, static_cast<sqlite3_int64>(r.size));
    BindText(rec, 12, r.sha256);
    sqlite3_bind_int64(rec, 13, r.baud);
    BindText(rec, 14, r.outcome);
    sqlite3_bind_int(rec, 15, r.exit);
    BindText(rec, 16, r.reason);
    sqlite3_bind_int64(rec, 17, static_cast<sqlite3_int64>(r.bytes));
    sqlite3_bind_int64(rec, 18, r.attempt);
    sqlite3_bind_double(rec, 19, r.seconds);
    sqlite3_bind_double(rec, 20, r.jobSeconds);
    sqlite3_bind_double(rec, 21, r.transferSeconds);
    // The run row goes first, so the record's run_id is already in runs when the record is
    // inserted; either failure rolls back both.
    if (!step(run) || !step(rec)) {
        step(rollback_.get());
        return PutResult::kFailed;
    }
    // Read right after the record insert: 1 when it was added, 0 when the conflict clause skipped
    // it.
    const bool added = sqlite3_changes(db) == 1;
    // A failed commit is rolled back so the connection is not left inside a transaction.
    if (!step(commit_.get())) {
        step(rollback_.get());
        return PutResult::kFailed;
    }
    return added ? PutResult::kAdded : PutResult::kPresent;
}

bool SqliteStore::Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
                       std::string& error) {
    const std::lock_guard lock(mutex_);
    const SqliteStatement query = SqlitePrepare(
        db_.get(),
        (std::string("SELECT ") + kRecordColumns + " FROM records WHERE ended >= ?1 AND ended < ?2 ORDER BY ended")
            .c_str(),
        error);
    if (!query) {
        return false;
    }
    sqlite3_stmt* q = query.get();
    // Every stored time is of the one ISO form, so text bounds order as times.
    BindText(q, 1, period.since ? IsoUtc(*period.since) : std::string("0000"));
    // Open ends use "0000" and "9999", which sort before and after any ISO time whose year lies
    // from 0001 to 9998.
    BindText(q, 2, period.until ? IsoUtc(*period.until) : std::string("9999"));
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        ProductionRecord r;
        r.runId = ColumnText(q, 0);
        r.sequence = static_cast<std::uint64_t>(sqlite3_column_int64(q, 1));
        r.started = TimeOf(q, 2);
        r.ended = TimeOf(q, 3);
        r.host = ColumnText(q, 4);
        r.version = ColumnText(q, 5);
        r.port = ColumnText(q, 6);
        r.device = ColumnText(q, 7);
        r.usbSerial = ColumnText(q, 8);
        r.image = ColumnText(q, 9);
        r.size = static_cast<std::uint64_t>(sqlite3_column_int64(q, 10));
        r.sha256 = ColumnText(q, 11);
        r.baud = static_cast<std::uint32_t>(sqlite3_column_int64(q, 12));
        r.outcome = ColumnText(q, 13);
        r.exit = sqlite3_column_int(q, 14);
        r.reason = ColumnText(q, 15);
        r.bytes = static_cast<std::uint64_t>(sqlite3_column_int64(q, 16));
        r.attempt = static_cast<unsigned>(sqlite3_column_int64(q, 17));
        r.seconds = sqlite3_column_double(q, 18);
        r.jobSeconds = sqlite3_column_double(q, 19);
        r.transferSeconds = sqlite3_column_double(q, 20);
        each(r);
    }
    // A step error ends the loop after the rows already handed on; the call then fails with
    // SQLite's message.
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    return true;
}

bool SqliteStore::Select(const RecordPeriod& period, const std::string& sql,
                         const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    const std::lock_guard lock(mutex_);
    // The caller's sql follows a common table named period: the records ending in the range plus
    // day, the first ten characters of ended, so 2026-12-13T15:04:05.123Z gives 2026-12-13.
    const SqliteStatement query = SqlitePrepare(
        db_.get(),
        ("WITH period AS (SELECT *, substr(ended, 1, 10) AS day FROM records WHERE ended >= ?1 AND ended < ?2) " + sql)
            .c_str(),
        error);
    if (!query) {
        return false;
    }
    sqlite3_stmt* q = query.get();
    BindText(q, 1, period.since ? IsoUtc(*period.since) : std::string("0000"));
    BindText(q, 2, period.until ? IsoUtc(*period.until) : std::string("9999"));
    // The column count is known once prepared, so one vector is sized once and refilled for every
    // row; the callback sees the same vector each time and must copy what it keeps.
    std::vector<std::string> values(static_cast<std::size_t>(sqlite3_column_count(q)));
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = ColumnText(q, static_cast<int>(i));
        }
        row(values);
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    return true;
}
