// pelmora-cli --db against the virtual device's boards: a station's records
// in SQLite and on a PostgreSQL server, through an outage, a SIGKILL, two
// stations at once, and the errors found before any port is opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "postgres_server.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string SqliteSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int, char** values, char**) {
            *static_cast<std::string*>(text) += std::string(values[0] != nullptr ? values[0] : "") + "\n";
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

template <typename Done>
bool WaitFor(Done done, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class Records : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        fs::create_directories(dir_.Path() / "ports");
        image_ = dir_.WriteFile("image.bin", VariedBytes(6000));
        if (Postgres()) {
            database_ = SharedPostgres().CreateDatabase();
            url_ = SharedPostgres().Url(database_);
        } else {
            url_ = "sqlite:" + (dir_.Path() / "records.sqlite").string();
        }
    }

    bool Postgres() const { return GetParam(); }
    fs::path Spool() const { return dir_.Path() / "state" / "pelmora" / "spool.sqlite"; }
    std::vector<std::string> Env() const {
        return {"PELMORA_PORTS=" + (dir_.Path() / "ports").string(), "XDG_STATE_HOME=" + (dir_.Path() / "state").string()};
    }

    std::string Sql(const std::string& sql) const {
        return Postgres() ? SharedPostgres().Sql(database_, sql) : SqliteSql(dir_.Path() / "records.sqlite", sql);
    }

    // The virtual device serving `count` boards from COM`first` on.
    std::unique_ptr<ChildProcess> StartLoader(int first, int count, const std::vector<std::string>& options) {
        std::vector<std::string> argv{PELMORA_LOADER, "--com", std::to_string(first), "--devices", std::to_string(count),
                                      "--out", (dir_.Path() / ("received" + std::to_string(first) + ".bin")).string()};
        argv.insert(argv.end(), options.begin(), options.end());
        auto loader = std::make_unique<ChildProcess>(argv, Env());
        EXPECT_TRUE(WaitFor([&] { return Count(loader->Stdout(), "\n") >= static_cast<std::size_t>(count); }, 10000))
            << loader->Stderr();
        return loader;
    }

    std::unique_ptr<ChildProcess> StartCli(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        args.insert(args.begin(), PELMORA_CLI);
        std::vector<std::string> all = Env();
        all.insert(all.end(), env.begin(), env.end());
        return std::make_unique<ChildProcess>(args, all);
    }

    TempDir dir_;
    fs::path image_;
    std::string database_;
    std::string url_;
};

// A station of three boards: three rows, each with its run and sequence,
// each once. The database comes from PELMORA_DB, which the station's jobs
// inherit: only the station writes their records.
TEST_P(Records, AStationOfThreeBoardsWritesThreeRows) {
    auto loader = StartLoader(3, 3, {});
    auto station = StartCli({"--station", "--json", "-p", "COM3", "-p", "COM4", "-p", "COM5", image_.string()},
                            {"PELMORA_DB=" + url_});
    ASSERT_TRUE(WaitFor([&] { return Count(station->Stdout(), R"("state":"done")") >= 3; }, 20000))
        << station->Stdout() << station->Stderr();
    station->Signal(SIGINT);
    // 12 when a loaded machine made a board fail once before it passed: that attempt has its row too.
    const int status = station->Wait(10000);
    EXPECT_TRUE(status == 0 || status == 12) << status << station->Stderr();

    EXPECT_EQ(Sql("SELECT count(*) FROM records"), Sql("SELECT count(DISTINCT seq) FROM records"));
    EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "1\n");
    EXPECT_EQ(Sql("SELECT port FROM records WHERE outcome = 'success' ORDER BY port"), "COM3\nCOM4\nCOM5\n");
    EXPECT_EQ(Sql("SELECT DISTINCT outcome || ' ' || exit_status || ' ' || size || ' ' || baud FROM records "
                  "WHERE outcome = 'success'"),
              "success 0 6000 115200\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM records WHERE length(sha256) = 64 AND image = '" + image_.string() + "'"),
              Sql("SELECT count(*) FROM records"));
}

// SIGKILL the moment a board is shown done: its row is already committed.
TEST_P(Records, ABoardShownDoneSurvivesSigkill) {
    auto loader = StartLoader(3, 1, {});
    auto station = StartCli({"--station", "--json", "-p", "COM3", "--db", url_, image_.string()});
    ASSERT_TRUE(WaitFor([&] { return Count(station->Stdout(), R"("state":"done")") >= 1; }, 20000))
        << station->Stdout() << station->Stderr();
    station->Signal(SIGKILL);
    station->Wait(10000);
    EXPECT_EQ(Sql("SELECT port || ' ' || outcome FROM records WHERE outcome = 'success'"), "COM3 success\n");
}

// Two stations on one database at once, their boards at the same moments: no row lost.
TEST_P(Records, TwoStationsOnOneDatabaseLoseNoRow) {
    auto loader = StartLoader(3, 6, {});
    auto first = StartCli({"--station", "--json", "-p", "COM3", "-p", "COM4", "-p", "COM5", "--db", url_,
                           image_.string()});
    auto second = StartCli({"--station", "--json", "-p", "COM6", "-p", "COM7", "-p", "COM8", "--db", url_,
                            image_.string()});
    for (ChildProcess* station : {first.get(), second.get()}) {
        ASSERT_TRUE(WaitFor([&] { return Count(station->Stdout(), R"("state":"done")") >= 3; }, 30000))
            << station->Stdout() << station->Stderr();
    }
    first->Signal(SIGINT);
    second->Signal(SIGINT);
    for (ChildProcess* station : {first.get(), second.get()}) {
        // 12 when a loaded machine made a board fail once before it passed: that attempt has its row too.
        const int status = station->Wait(10000);
        EXPECT_TRUE(status == 0 || status == 12) << status << station->Stderr();
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM records WHERE outcome = 'success'"), "6\n");
    EXPECT_EQ(Sql("SELECT count(DISTINCT port) FROM records WHERE outcome = 'success'"), "6\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "2\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, Records, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "PostgreSQL" : "SQLite"; });

class PostgresRecords : public Records {};

// The server stopped after the first board and started after the third:
// the station goes on, the three rows are there once each, the spool is empty.
TEST_P(PostgresRecords, AnOutageLosesNothingAndDoublesNothing) {
    PostgresServer& server = SharedPostgres();
    auto loader = StartLoader(3, 1, {"--replug", "1", "--replug-mode", "unplug"});
    auto station = StartCli({"--station", "--json", "--settle", "1", "-p", "COM3", "--db", url_, image_.string()});
    const auto done = [&] { return Count(station->Stdout(), R"("state":"done")"); };
    ASSERT_TRUE(WaitFor([&] { return done() >= 1; }, 20000)) << station->Stdout() << station->Stderr();
    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return done() >= 3; }, 30000)) << station->Stdout() << station->Stderr();
    EXPECT_EQ(SqliteSql(Spool(), "SELECT count(*) FROM queued"), "2\n");
    server.Start();
    // The spool goes at the next record or within the retry period.
    ASSERT_TRUE(WaitFor([&] { return SqliteSql(Spool(), "SELECT count(*) FROM queued") == "0\n"; }, 10000))
        << station->Stderr();
    station->Signal(SIGINT);
    EXPECT_EQ(station->Wait(10000), 0) << station->Stderr();

    const std::string errors = station->Stderr();
    EXPECT_EQ(Count(errors, "queuing records in " + Spool().string()), 1U) << errors;
    EXPECT_EQ(Count(errors, "sent from the spool"), 1U) << errors;
    // Each record once; every board shown done has its row (a board stopped by
    // the Ctrl-C has a record too, as stopped).
    EXPECT_EQ(Sql("SELECT count(*) FROM records"), Sql("SELECT count(DISTINCT seq) FROM records"));
    EXPECT_GE(done(), 3U);
    EXPECT_EQ(Sql("SELECT count(*) FROM records WHERE outcome = 'success'"), std::to_string(done()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Server, PostgresRecords, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "PostgreSQL"; });

struct StartCase {
    const char* name;
    const char* url;  // "%s": the shared server's socket folder
    int exit;
    const char* says;
};

// Errors found before any port is opened: the device never hears a handshake.
TEST(RecordsAtStart, AreFoundBeforeAnyPortOpens) {
    PostgresServer& server = SharedPostgres();
    const std::string database = server.CreateDatabase();
    server.Sql("postgres", "ALTER DATABASE " + database + " OWNER TO station");
    TempDir dir;
    fs::create_directories(dir.Path() / "ports");
    const fs::path image = dir.WriteFile("image.bin", VariedBytes(3000));
    const std::vector<std::string> env{"PELMORA_PORTS=" + (dir.Path() / "ports").string(),
                                       "XDG_STATE_HOME=" + (dir.Path() / "state").string()};
    struct Case {
        std::string url;
        int exit;
        std::string says;
    };
    const Case cases[] = {
        {"mysql://line2:secret@db/records", 2, "not a database: give sqlite:PATH or postgresql://"},
        {"sqlite:", 2, "no file after sqlite:"},
        {server.Url(database, "station", "secret"), 2, "password authentication failed"},
        {"sqlite:" + (dir.Path() / "no-such-folder" / "r.sqlite").string(), 2, "unable to open database file"},
    };
    ChildProcess loader({PELMORA_LOADER, "--com", "3", "--out", (dir.Path() / "received.bin").string()}, env);
    ASSERT_TRUE(WaitFor([&] { return !loader.Stdout().empty(); }, 10000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        for (const bool fromEnvironment : {false, true}) {
            std::vector<std::string> args{PELMORA_CLI, "-p", "COM3", image.string()};
            std::vector<std::string> runEnv = env;
            if (fromEnvironment) {
                runEnv.push_back("PELMORA_DB=" + c.url);
            } else {
                args.insert(args.begin() + 1, {"--db", c.url});
            }
            ChildProcess cli(args, runEnv);
            EXPECT_EQ(cli.Wait(20000), c.exit) << cli.Stderr();
            EXPECT_NE(cli.Stderr().find(c.says), std::string::npos) << cli.Stderr();
            EXPECT_EQ(cli.Stderr().find("secret"), std::string::npos) << cli.Stderr();
        }
    }
    EXPECT_EQ(Count(loader.Stderr(), "announced"), 0U) << loader.Stderr();

    // A server that cannot be reached is a warning: the board is loaded and its record queued.
    const std::string away = "postgresql://pelmora@/records?host=" + (dir.Path() / "no-server").string();
    ChildProcess cli({PELMORA_CLI, "--db", away, "-p", "COM3", image.string()}, env);
    // The download's own outcome is not the point (a loaded machine may fail it); that it ran is.
    const int status = cli.Wait(20000);
    EXPECT_TRUE(status >= 0 && status != 2) << status << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("COM3 is "), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("warning: " + away + " cannot be reached"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("1 record waiting in " + (dir.Path() / "state/pelmora/spool.sqlite").string()),
              std::string::npos)
        << cli.Stderr();
    EXPECT_EQ(SqliteSql(dir.Path() / "state/pelmora/spool.sqlite", "SELECT count(*) FROM queued"), "1\n");
}

}  // namespace
