#include "postgres_server.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBin = "/usr/lib/postgresql/15/bin";
constexpr int kPort = 5432;  // only names the socket file in our own folder

bool AsRoot() { return ::geteuid() == 0; }

}  // namespace

PostgresServer::PostgresServer(bool durable) : durable_(durable) {
    std::string name = "/tmp/pelmora-pg-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("no temporary directory");
    }
    dir_ = name;
    ::chmod(dir_.c_str(), 0755);
    if (AsRoot()) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) {
            throw std::runtime_error("no postgres user: install Debian's postgresql");
        }
        if (::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot give " + dir_.string() + " to postgres");
        }
    }
    std::string output;
    if (Run({(kBin / "initdb").string(), "-D", (dir_ / "data").string(), "-A", "trust", "-U", "pelmora", "--no-sync"},
            true, &output) != 0) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw std::runtime_error("initdb failed: " + output);
    }
    {
        std::ofstream hba(dir_ / "data" / "pg_hba.conf", std::ios::trunc);
        hba << "local all station scram-sha-256\nlocal all all trust\n";
    }
    Start();
    Sql("postgres", "CREATE ROLE station LOGIN PASSWORD 'right'");
}

PostgresServer::~PostgresServer() {
    Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

int PostgresServer::Run(const std::vector<std::string>& argv, bool asServer, std::string* output) const {
    std::vector<std::string> command;
    if (asServer && AsRoot()) {
        command = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    }
    command.insert(command.end(), argv.begin(), argv.end());
    ChildProcess child(command);
    // Long enough for a benchmark's million generated records.
    const int status = child.Wait(900000);
    if (output != nullptr) {
        *output = child.Stdout() + child.Stderr();
    }
    return status;
}

void PostgresServer::Start() {
    const std::string options = "-k " + dir_.string() + " -c listen_addresses='' -p " + std::to_string(kPort) +
                                " -c max_connections=50" + (durable_ ? "" : " -c fsync=off");
    std::string output;
    if (Run({(kBin / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-o", options, "-l", (dir_ / "log").string(),
             "-w", "start"},
            true, &output) != 0) {
        std::ifstream log(dir_ / "log");
        throw std::runtime_error("PostgreSQL did not start: " + output +
                                 std::string(std::istreambuf_iterator<char>(log), {}));
    }
}

void PostgresServer::Stop() {
    Run({(kBin / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "fast", "-w", "stop"}, true);
}

std::string PostgresServer::CreateDatabase() {
    const std::string name = "records" + std::to_string(++databases_);
    Sql("postgres", "CREATE DATABASE " + name);
    return name;
}

std::string PostgresServer::Url(const std::string& database, const std::string& user,
                                const std::string& password) const {
    return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@/" + database +
           "?host=" + dir_.string() + "&port=" + std::to_string(kPort);
}

std::string PostgresServer::Sql(const std::string& database, const std::string& sql) const {
    std::string output;
    const int status = Run({(kBin / "psql").string(), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-c", sql,
                            Url(database)},
                           false, &output);
    if (status != 0) {
        throw std::runtime_error("psql: " + sql + ": " + output);
    }
    return output;
}

PostgresServer& SharedPostgres() {
    static PostgresServer server;
    return server;
}
