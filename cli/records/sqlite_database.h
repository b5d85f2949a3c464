#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

// One connection to an SQLite file and its prepared statements, closed with
// them. Shared by the records file and the spool.
struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// Opens (creating) `path` for records written one commit at a time by
// several processes: WAL, synchronous commits, a wait when another holds
// the write lock. Nothing, with why in `error`, when it cannot.
SqliteHandle OpenSqlite(const std::string& path, std::string& error);

bool SqliteExec(sqlite3* db, const char* sql, std::string& error);
SqliteStatement SqlitePrepare(sqlite3* db, const char* sql, std::string& error);
void BindText(sqlite3_stmt* statement, int index, std::string_view text);
std::string ColumnText(sqlite3_stmt* statement, int column);
