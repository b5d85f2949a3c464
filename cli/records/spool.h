#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/sqlite_database.h"

// Records waiting for their database, in an SQLite file of the user's own
// ($XDG_STATE_HOME/pelmora/spool.sqlite): each kept as its JSON line under
// the database it is for, in the order it came.
class Spool {
public:
    struct Entry {
        std::int64_t id;
        std::string record;  // its JSON line
    };

    // The spool's file: $XDG_STATE_HOME/pelmora/spool.sqlite, or under
    // ~/.local/state when XDG_STATE_HOME is not set.
    static std::string DefaultPath();
    // Opens or creates the file (and its folder); nothing, with why in `error`.
    static std::unique_ptr<Spool> Open(const std::string& path, std::string& error);

    const std::string& Path() const { return path_; }
    // Committed before it returns true.
    bool Add(const std::string& database, const std::string& record, std::string& error);
    // The oldest entries for `database`, at most `limit`.
    std::vector<Entry> Oldest(const std::string& database, int limit, std::string& error);
    bool Remove(std::int64_t id, std::string& error);
    std::int64_t Waiting(const std::string& database);

private:
    Spool(std::string path, SqliteHandle db) : path_(std::move(path)), db_(std::move(db)) {}

    std::string path_;
    SqliteHandle db_;
};
