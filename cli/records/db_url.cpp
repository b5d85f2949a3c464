/*
 * Turns the text of a database option into a DbUrl, and masks passwords so they can be shown.
 * HidePassword works on a copy: it masks the password in the user part of a URI and the value of
 * any password= parameter. ParseDbUrl calls it first, so the shown form exists before any error
 * message is built. SQLite text is split off by its prefix. PostgreSQL URIs are only checked by
 * libpq's parser, with no connection made, and are kept whole as the target.
 */
#include "records/db_url.h"

#include <libpq-fe.h>

namespace {

constexpr std::string_view kSqlite = "sqlite:";

}  // namespace

std::string HidePassword(std::string_view url) {
    std::string shown(url);
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t authority = scheme + 3;
        const std::size_t end = shown.find_first_of("/?", authority);
        const std::size_t at = shown.rfind('@', end == std::string::npos ? shown.size() : end);
        if (at != std::string::npos && at > authority) {
            const std::size_t colon = shown.find(':', authority);
            if (colon != std::string::npos && colon < at) {
                shown.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    // Searching again from key + 1 finds every occurrence, including ones in a URI query and in
    // space-separated key=value text.
    for (std::size_t key = shown.find("password="); key != std::string::npos;
         key = shown.find("password=", key + 1)) {
        // Only a whole key counts, at the start or after '?', '&' or a space, so "xpassword=" is
        // left alone; "?sslmode=require&password=pw" becomes "?sslmode=require&password=***".
        if (key > 0 && shown[key - 1] != '?' && shown[key - 1] != '&' && shown[key - 1] != ' ') {
            continue;
        }
        const std::size_t value = key + 9;
        const std::size_t end = shown.find_first_of("& ", value);
        shown.replace(value, (end == std::string::npos ? shown.size() : end) - value, "***");
    }
    return shown;
}

std::optional<DbUrl> ParseDbUrl(std::string_view text, std::string& error) {
    DbUrl url;
    url.shown = HidePassword(text);
    if (text.starts_with(kSqlite)) {
        std::string_view path = text.substr(kSqlite.size());
        if (path.starts_with("//")) {
            path.remove_prefix(2);
        }
        if (path.empty()) {
            error = "'" + url.shown + "': no file after sqlite:";
            return std::nullopt;
        }
        url.kind = DbUrl::Kind::kSqlite;
        url.target = std::string(path);
        return url;
    }
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
        url.kind = DbUrl::Kind::kPostgres;
        url.target = std::string(text);
        char* why = nullptr;
        // Parsing checks the URI's syntax and keys without contacting any server, so a bad URI
        // fails here rather than at connection time.
        PQconninfoOption* options = PQconninfoParse(url.target.c_str(), &why);
        if (options == nullptr) {
            std::string reason = why != nullptr ? why : "not a connection URI";
            PQfreemem(why);
            // Trailing newlines and periods are cut so the reason reads well after "'URL': ".
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) {
                reason.pop_back();
            }
            // libpq's message may quote the URI, password and all.
            if (reason.find(url.target) != std::string::npos) {
                reason.replace(reason.find(url.target), url.target.size(), url.shown);
            }
            error = "'" + url.shown + "': " + reason;
            return std::nullopt;
        }
        PQconninfoFree(options);
        return url;
    }
    error = "'" + url.shown + "': not a database: give sqlite:PATH or postgresql://[USER@]HOST[:PORT]/DATABASE";
    return std::nullopt;
}
