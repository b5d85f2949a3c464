#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where records go, as --db, PELMORA_DB and pelmora-records take it.
struct DbUrl {
    enum class Kind { kSqlite, kPostgres };
    Kind kind = Kind::kSqlite;
    std::string target;  // the SQLite file, or the URL for libpq
    std::string shown;   // for messages: any password replaced by "***"
};

// "sqlite:PATH" (also "sqlite://PATH"), "postgresql://..." or
// "postgres://..." (libpq's URI). Nothing, with why in `error`, for any
// other text; the error never repeats a password.
std::optional<DbUrl> ParseDbUrl(std::string_view text, std::string& error);

// `url` with the password of its user part and of a password= parameter hidden.
std::string HidePassword(std::string_view url);
