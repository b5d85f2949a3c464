#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A throwaway PostgreSQL 15 server for one test program: its own data
// folder under /tmp, listening only on a Unix socket in that folder, run as
// the `postgres` user when the tests run as root (the server refuses root),
// stopped and removed at the end. A superuser `pelmora` connects without a
// password; the role `station` must give the password "right".
class PostgresServer {
public:
    // Throws std::runtime_error, with the server's output, when it cannot
    // start. Tests skip the server's fsync (a server crash is not what they
    // test); a benchmark keeps it, as a plant's server does.
    explicit PostgresServer(bool durable = false);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A fresh, empty database.
    std::string CreateDatabase();
    // libpq's URL of `database` for `user` (and `password`, when not empty).
    std::string Url(const std::string& database, const std::string& user = "pelmora",
                    const std::string& password = "") const;
    // Runs `sql` with psql as `pelmora`; its output, unaligned, one row a line.
    std::string Sql(const std::string& database, const std::string& sql) const;
    // An outage and a recovery: the data stays.
    void Stop();
    void Start();

private:
    int Run(const std::vector<std::string>& argv, bool asServer, std::string* output = nullptr) const;

    std::filesystem::path dir_;
    bool durable_;
    int databases_ = 0;
};

// The server every test of a program shares (about a second to start).
PostgresServer& SharedPostgres();
