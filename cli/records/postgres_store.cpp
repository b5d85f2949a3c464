/*
 * Keeps production records on a PostgreSQL server over one libpq connection, with a mutex so that
 * Put, Scan and Select never interleave on it. Open connects, then Migrate creates or checks the
 * tables under a transaction-scoped advisory lock. The kind of failure Open reports tells callers
 * whether trying again could help. Put sends a record as 22 text parameters in one statement that
 * creates or widens its run and adds the record unless it is there already. Scan streams matching
 * records one row at a time; Select runs the caller's SQL over the period's records. Both treat a
 * period as half-open on ended.
 */
#include "records/postgres_store.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "report/iso_time.h"
#include "records/schema.h"

namespace {

// Any number, so that stations starting at once make the tables one at a time.
constexpr long long kMigrationLock = 0x70656c6d6f7261;  // "pelmora"
// A server that does not answer a connection at all is reported after this.
constexpr const char* kConnectTimeoutSeconds = "10";

// Deleter, so that a PgResult clears its PGresult on every return path.
struct PgClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgClear>;

// libpq's message on one line.
std::string MessageOf(const char* text) {
    std::string message = text != nullptr ? text : "";
    std::string line;
    // Newlines and tabs become a single space, and trailing spaces and periods are cut: "could not
    // connect\n\tIs the server running?\n" becomes "could not connect Is the server running?".
    for (const char c : message) {
        if (c == '\n' || c == '\t') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    message = line;
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// PQresultStatus treats a null result as a fatal error, so a result libpq could not allocate also
// reads as failed.
bool Ok(const PgResult& result) {
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Runs one statement whose rows are not needed; on failure, error takes the connection's latest
// message.
bool Exec(PGconn* connection, const char* sql, std::string& error) {
    const PgResult result(PQexec(connection, sql));
    if (!Ok(result)) {
        error = MessageOf(PQerrorMessage(connection));
        return false;
    }
    return true;
}

// Makes or checks the tables inside one transaction under an advisory lock.
bool Migrate(PGconn* connection, std::string& error, bool& newer) {
    newer = false;
    // A transaction-scoped lock is released by the COMMIT or ROLLBACK at the end, so a second
    // station blocks here until the first has finished the tables.
    const std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")";
    if (!Exec(connection, "BEGIN", error)) {
        return false;
    }
    // SET LOCAL raises the notice threshold for this transaction only, which keeps messages such
    // as a table that already exists being skipped out of the output.
    bool ok = Exec(connection, "SET LOCAL client_min_messages = warning", error) &&
              Exec(connection, lock.c_str(), error) &&
              Exec(connection, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error);
    if (ok) {
        const PgResult version(PQexec(connection, "SELECT max(version) FROM schema_version"));
        if (!Ok(version)) {
            error = MessageOf(PQerrorMessage(connection));
            ok = false;
        } else if (PQgetisnull(version.get(), 0, 0)) {
            ok = Exec(connection, PostgresSchema(), error);
        } else if (std::atoi(PQgetvalue(version.get(), 0, 0)) > kSchemaVersion) {
            // For example, tables stored as version 3 under a program built for 2 fail here with
            // newer set, which Open reports as a refusal.
            error = std::string("its tables are of version ") + PQgetvalue(version.get(), 0, 0) +
                    ", newer than this program's " + std::to_string(kSchemaVersion) + ": use a newer pelmora";
            newer = true;
            ok = false;
        }
    }
    std::string ignored;
    // On failure, the ROLLBACK's own error goes to a scratch string so that error keeps the first
    // cause. The result is true only if every step and the COMMIT succeeded.
    return Exec(connection, ok ? "COMMIT" : "ROLLBACK", ok ? error : ignored) && ok;
}

// Gives the shortest text that reads back as the same double, or "0" if to_chars fails.
std::string Number(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// The record's statement: its run made or widened, the record added unless
// present, in one statement and so in one commit.
constexpr const char* kPutSql =
    "WITH run AS (INSERT INTO runs (run_id, host, version, image, size, sha256, started, ended) "
    "VALUES ($1, $5, $6, $10, $11, $12, $22, $4) ON CONFLICT (run_id) DO UPDATE SET "
    "started = LEAST(runs.started, excluded.started), ended = GREATEST(runs.ended, excluded.ended)) "
    "INSERT INTO records (run_id, seq, started, ended, host, version, port, device, usb_serial, image, size, sha256, "
    "baud, outcome, exit_status, reason, bytes, attempt, seconds, job_seconds, transfer_seconds) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21) "
    "ON CONFLICT (run_id, seq) DO NOTHING";

// A time ParseIsoUtc cannot read becomes the clock's epoch instead of failing the scan.
std::chrono::system_clock::time_point TimeOf(const PGresult* result, int row, int column) {
    return ParseIsoUtc(PQgetvalue(result, row, column)).value_or(std::chrono::system_clock::time_point());
}

}  // namespace

PostgresStore::PostgresStore(std::string shown, PgConnection connection)
    : shown_(std::move(shown)), connection_(std::move(connection)) {}

std::unique_ptr<PostgresStore> PostgresStore::Open(const DbUrl& url, std::string& error, PgOpenFailure& failure) {
    // The URL comes last: what it says wins over the time-out's default.
    const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, "pelmora", url.target.c_str(), nullptr};
    // An expand_dbname of 1 makes libpq read the dbname value as a whole connection URI, whose
    // settings then apply over the earlier keys.
    PgConnection connection(PQconnectdbParams(keys, values, 1));
    // A null connection means libpq could not allocate one.
    if (!connection) {
        error = "out of memory";
        failure = PgOpenFailure::kUnreachable;
        return nullptr;
    }
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        error = MessageOf(PQerrorMessage(connection.get()));
        // A server that asked for a password, or checked one, did answer, so its no counts as a
        // refusal; every other failure to connect counts as unreachable.
        const bool credentials =
            PQconnectionNeedsPassword(connection.get()) || PQconnectionUsedPassword(connection.get());
        failure = credentials ? PgOpenFailure::kRefused : PgOpenFailure::kUnreachable;
        return nullptr;
    }
    bool newer = false;
    if (!Migrate(connection.get(), error, newer)) {
        // A migration that failed on a live connection was refused by the server, for example for
        // missing rights or newer tables; one that lost the connection might succeed later.
        failure = newer || PQstatus(connection.get()) == CONNECTION_OK ? PgOpenFailure::kRefused
                                                                         : PgOpenFailure::kUnreachable;
        return nullptr;
    }
    return std::unique_ptr<PostgresStore>(new PostgresStore(url.shown, std::move(connection)));
}

PutResult PostgresStore::Put(const ProductionRecord& r, std::string& error) {
    // The lock serializes use of the single connection, which Put, Scan and Select all share.
    const std::lock_guard lock(mutex_);
    // The run's start is derived from this record: ended 12:00:10.5 with seconds 10.5 gives
    // 12:00:00. It is sent as $22, and the run keeps the earliest such start.
    const auto runStarted = r.ended - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                          std::chrono::duration<double>(r.seconds));
    // The position of each entry is its $n in kPutSql, counting from $1; inserting or moving an
    // entry shifts every placeholder after it.
    const std::string texts[] = {r.runId,
                                 std::to_string(r.sequence),
                                 IsoUtc(r.started),
                                 IsoUtc(r.ended),
                                 r.host,
                                 r.version,
                                 r.port,
                                 r.device,
                                 r.usbSerial,
                                 r.image,
                                 std::to_string(r.size),
                                 r.sha256,
                                 std::to_string(r.baud),
                                 r.outcome,
                                 std::to_string(r.exit),
                                 r.reason,
                                 std::to_string(r.bytes),
                                 std::to_string(r.attempt),
                                 Number(r.seconds),
                                 Number(r.jobSeconds),
                                 Number(r.transferSeconds),
                                 IsoUtc(runStarted)};
    const char* values[std::size(texts)];
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        values[i] = texts[i].c_str();
    }
    PGconn* connection = connection_.get();
    // A dropped connection gets one PQreset; if that fails too, the record is reported as kFailed.
    if (PQstatus(connection) != CONNECTION_OK) {
        PQreset(connection);
        if (PQstatus(connection) != CONNECTION_OK) {
            error = MessageOf(PQerrorMessage(connection));
            return PutResult::kFailed;
        }
    }
    // Null types and formats send every parameter as text and ask for a text result.
    const PgResult result(
        PQexecParams(connection, kPutSql, static_cast<int>(std::size(texts)), nullptr, values, nullptr, nullptr, 0));
    if (!Ok(result)) {
        error = MessageOf(PQerrorMessage(connection));
        return PutResult::kFailed;
    }
    // PQcmdTuples counts the rows the final INSERT added: "1" for a new record, "0" when ON
    // CONFLICT skipped an existing run_id and seq.
    return std::string_view(PQcmdTuples(result.get())) == "1" ? PutResult::kAdded : PutResult::kPresent;
}

bool PostgresStore::Scan(const RecordPeriod& period, const std::function<void(const ProductionRecord&)>& each,
                         std::string& error) {
    const std::lock_guard lock(mutex_);
    PGconn* connection = connection_.get();
    // A missing bound becomes PostgreSQL's -infinity or infinity, so the filter ended >= since AND
    // ended < until needs no special case.
    const std::string since = period.since ? IsoUtc(*period.since) : std::string("-infinity");
    const std::string until = period.until ? IsoUtc(*period.until) : std::string("infinity");
    const char* values[] = {since.c_str(), until.c_str()};
    // Times as the SQLite file holds them, so one reader serves both.
    const std::string sql =
        "SELECT run_id, seq, to_char(started AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "to_char(ended AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), host, version, port, device, "
        "usb_serial, image, size, sha256, baud, outcome, exit_status, reason, bytes, attempt, seconds, job_seconds, "
        "transfer_seconds FROM records WHERE ended >= $1::timestamptz AND ended < $2::timestamptz ORDER BY ended";
    // Single-row mode must be set right after the query is sent, before the first PQgetResult.
    if (PQsendQueryParams(connection, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0) == 0 ||
        PQsetSingleRowMode(connection) == 0) {
        error = MessageOf(PQerrorMessage(connection));
        return false;
    }
    // Each row comes as a PGRES_SINGLE_TUPLE result, and an empty PGRES_TUPLES_OK ends the set.
    // The loop runs until PQgetResult returns null, even after an error, so the connection is free
    // for the next query.
    bool ok = true;
    // Row by row: a report over millions of records never holds them all.
    for (PgResult result(PQgetResult(connection)); result; result.reset(PQgetResult(connection))) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE) {
            const PGresult* q = result.get();
            ProductionRecord r;
            r.runId = PQgetvalue(q, 0, 0);
            // Columns are read by their position in the SELECT above; text that fails to convert
            // becomes 0.
            r.sequence = std::strtoull(PQgetvalue(q, 0, 1), nullptr, 10);
            r.started = TimeOf(q, 0, 2);
            r.ended = TimeOf(q, 0, 3);
            r.host = PQgetvalue(q, 0, 4);
            r.version = PQgetvalue(q, 0, 5);
            r.port = PQgetvalue(q, 0, 6);
            r.device = PQgetvalue(q, 0, 7);
            r.usbSerial = PQgetvalue(q, 0, 8);
            r.image = PQgetvalue(q, 0, 9);
            r.size = std::strtoull(PQgetvalue(q, 0, 10), nullptr, 10);
            r.sha256 = PQgetvalue(q, 0, 11);
            r.baud = static_cast<std::uint32_t>(std::strtoul(PQgetvalue(q, 0, 12), nullptr, 10));
            r.outcome = PQgetvalue(q, 0, 13);
            r.exit = std::atoi(PQgetvalue(q, 0, 14));
            r.reason = PQgetvalue(q, 0, 15);
            r.bytes = std::strtoull(PQgetvalue(q, 0, 16), nullptr, 10);
            r.attempt = static_cast<unsigned>(std::strtoul(PQgetvalue(q, 0, 17), nullptr, 10));
            r.seconds = std::strtod(PQgetvalue(q, 0, 18), nullptr);
            r.jobSeconds = std::strtod(PQgetvalue(q, 0, 19), nullptr);
            r.transferSeconds = std::strtod(PQgetvalue(q, 0, 20), nullptr);
            each(r);
        } else if (status != PGRES_TUPLES_OK) {
            error = MessageOf(PQerrorMessage(connection));
            ok = false;
        }
    }
    return ok;
}

bool PostgresStore::Select(const RecordPeriod& period, const std::string& sql,
                           const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    const std::lock_guard lock(mutex_);
    PGconn* connection = connection_.get();
    const std::string since = period.since ? IsoUtc(*period.since) : std::string("-infinity");
    const std::string until = period.until ? IsoUtc(*period.until) : std::string("infinity");
    const char* values[] = {since.c_str(), until.c_str()};
    // The caller's SQL must read from the CTE named period, which holds the period's records plus
    // day, the UTC date of ended as YYYY-MM-DD text.
    const std::string query =
        "WITH period AS (SELECT *, to_char(ended AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS day FROM records "
        "WHERE ended >= $1::timestamptz AND ended < $2::timestamptz) " +
        sql;
    // Unlike Scan, this holds the whole result in memory before calling row.
    const PgResult result(PQexecParams(connection, query.c_str(), 2, nullptr, values, nullptr, nullptr, 0));
    if (!Ok(result)) {
        error = MessageOf(PQerrorMessage(connection));
        return false;
    }
    // One vector is overwritten for each row, so a callback must copy any values it wants to keep.
    std::vector<std::string> texts(static_cast<std::size_t>(PQnfields(result.get())));
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            texts[i] = PQgetvalue(result.get(), r, static_cast<int>(i));
        }
        row(texts);
    }
    return true;
}
