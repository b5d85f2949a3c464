/*
 * Chooses and builds the record store for a database text. SQLite opens directly. For PostgreSQL
 * the server is tried first. For the station, both a reachable server and an unreachable one are
 * wrapped, together with an on-disk spool, in a SpooledStore that offers the spool again every two
 * seconds. Tool use and refused credentials return the bare server or an error.
 */
#include "records/open_store.h"

#include <cstdio>

#include "records/db_url.h"
#include "records/postgres_store.h"
#include "records/spooled_store.h"
#include "records/sqlite_store.h"

namespace {

// How often the spool is offered to a server that was away.
constexpr std::chrono::seconds kRetryEvery(2);

}  // namespace

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& text, StoreUse use, std::string& error) {
    const std::optional<DbUrl> url = ParseDbUrl(text, error);
    if (!url) {
        return nullptr;
    }
    std::string why;
    if (url->kind == DbUrl::Kind::kSqlite) {
        std::unique_ptr<SqliteStore> store = SqliteStore::Open(url->target, url->shown, why);
        if (!store) {
            error = url->shown + ": " + why;
        }
        return store;
    }
    PgOpenFailure failure{};
    std::unique_ptr<PostgresStore> server = PostgresStore::Open(*url, why, failure);
    // Tool use, and a refusal from a server that answered, return Open's result as it is, with no
    // spool behind it.
    if (use == StoreUse::kTool || (!server && failure == PgOpenFailure::kRefused)) {
        if (!server) {
            error = url->shown + ": " + why;
        }
        return server;
    }
    const std::string spoolPath = Spool::DefaultPath();
    std::string spoolError;
    std::unique_ptr<Spool> spool = Spool::Open(spoolPath, spoolError);
    // With no spool, a reachable server is still used, with a warning; with neither there is
    // nowhere to keep records.
    if (!spool) {
        if (!server) {
            error = url->shown + ": " + why + "; and no spool to keep records in: " + spoolPath + ": " + spoolError;
            return nullptr;
        }
        std::fprintf(stderr, "pelmora-cli: warning: %s: %s; records cannot be queued if %s goes away\n",
                     spoolPath.c_str(), spoolError.c_str(), url->shown.c_str());
        return server;
    }
    if (!server) {
        std::fprintf(stderr, "pelmora-cli: warning: %s cannot be reached: %s; records are queued in %s until it answers\n",
                     url->shown.c_str(), why.c_str(), spoolPath.c_str());
        std::fflush(stderr);
    }
    // The server may be null here; the SpooledStore gets it as it is, together with the spool.
    return std::make_unique<SpooledStore>(*url, std::move(server), std::move(spool), kRetryEvery);
}
