/*
 * Keeps records that could not reach their database in a private SQLite file, one table of rows
 * each holding a database name and a JSON line. Add appends, Oldest reads a database's entries in
 * arrival order, Remove deletes one, and Waiting counts what is left; sending and removing is up
 * to the caller.
 */
#include "records/spool.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

std::string Spool::DefaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path folder;
    // A relative or empty XDG_STATE_HOME is ignored.
    if (state != nullptr && *state == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME the path is relative to the working directory.
        folder = std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state";
    }
    return (folder / "pelmora" / "spool.sqlite").string();
}

std::unique_ptr<Spool> Spool::Open(const std::string& path, std::string& error) {
    std::error_code ec;
    // Creates the spool's folder and any parents; one that exists already is no error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    // The records may name hosts and images: the user's own, like the folder.
    const mode_t before = ::umask(077);
    // Files created while OpenSqlite runs get no group or other permissions; restoring the mask
    // right after leaves the rest of the process as it was.
    SqliteHandle db = OpenSqlite(path, error);
    ::umask(before);
    // AUTOINCREMENT keeps ids rising and never reused, so ordering by id is arrival order.
    if (!db || !SqliteExec(db.get(),
                           "CREATE TABLE IF NOT EXISTS queued (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "db TEXT NOT NULL, record TEXT NOT NULL)",
                           error)) {
        return nullptr;
    }
    return std::unique_ptr<Spool>(new Spool(path, std::move(db)));
}

bool Spool::Add(const std::string& database, const std::string& record, std::string& error) {
    const SqliteStatement add = SqlitePrepare(db_.get(), "INSERT INTO queued (db, record) VALUES (?1, ?2)", error);
    if (!add) {
        return false;
    }
    BindText(add.get(), 1, database);
    BindText(add.get(), 2, record);
    // No transaction is open, so the insert is committed once the step is done.
    if (sqlite3_step(add.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    return true;
}

std::vector<Spool::Entry> Spool::Oldest(const std::string& database, int limit, std::string& error) {
    std::vector<Entry> entries;
    const SqliteStatement query =
        SqlitePrepare(db_.get(), "SELECT id, record FROM queued WHERE db = ?1 ORDER BY id LIMIT ?2", error);
    if (!query) {
        return entries;
    }
    BindText(query.get(), 1, database);
    sqlite3_bind_int(query.get(), 2, limit);
    // The loop ends at the first step that is not a row, returning whatever was read by then.
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        entries.push_back({sqlite3_column_int64(query.get(), 0), ColumnText(query.get(), 1)});
    }
    return entries;
}

bool Spool::Remove(std::int64_t id, std::string& error) {
    const SqliteStatement remove = SqlitePrepare(db_.get(), "DELETE FROM queued WHERE id = ?1", error);
    if (!remove) {
        return false;
    }
    sqlite3_bind_int64(remove.get(), 1, id);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    return true;
}

// Any failure counts as 0 waiting.
std::int64_t Spool::Waiting(const std::string& database) {
    std::string error;
    const SqliteStatement count = SqlitePrepare(db_.get(), "SELECT count(*) FROM queued WHERE db = ?1", error);
    if (!count) {
        return 0;
    }
    BindText(count.get(), 1, database);
    return sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : 0;
}
