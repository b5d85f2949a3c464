/*
 * Thin helpers over the SQLite C API: one opens a connection with the settings every store here
 * uses, and the others run, prepare, bind and read text, each putting SQLite's message into error
 * on failure.
 */
#include "records/sqlite_database.h"

namespace {

// Long enough for another station's commit, short enough to report a stuck one.
constexpr int kBusyTimeoutMs = 30000;

}  // namespace

SqliteHandle OpenSqlite(const std::string& path, std::string& error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    // Wrapped before the check, because SQLite can hand back a handle even when opening fails, and
    // that handle must still be closed.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        return nullptr;
    }
    // Makes a locked database wait up to 30 seconds instead of failing at once.
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // WAL lets readers and one writer work at once; FULL syncs at every commit.
    // The report sorts in memory, not in temporary files.
    if (!SqliteExec(db.get(),
                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA temp_store = MEMORY; "
                    "PRAGMA cache_size = -65536;",
                    error)) {
        return nullptr;
    }
    return db;
}

bool SqliteExec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return false;
    }
    return true;
}

SqliteStatement SqlitePrepare(sqlite3* db, const char* sql, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in sql is prepared; the persistent flag marks it as long-lived.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return SqliteStatement(raw);
}

void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, and the length is passed, so the view need not
    // outlive the call or end in a NUL.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    // The length is read after the text, and NULL becomes an empty string.
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}
