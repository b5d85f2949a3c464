// The records stores on a real SQLite file and a real PostgreSQL server:
// typed columns, each record once, the tables' version, the spool.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "records/db_url.h"
#include "records/open_store.h"
#include "report/iso_time.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

ProductionRecord Sample(std::uint64_t sequence) {
    ProductionRecord r;
    r.runId = "run-a";
    r.sequence = sequence;
    r.host = "station-2";
    r.version = "1.0.0.1";
    r.port = "COM" + std::to_string(2 + sequence);
    r.device = "/dev/ttyUSB0";
    r.usbSerial = "FT12, \"quoted\"";
    r.image = "/srv/images/app.bin";
    r.size = 5'000'000'000ULL;  // past 32 bits
    r.sha256 = std::string(64, 'a');
    r.baud = 921600;
    r.outcome = sequence % 2 == 0 ? "receive_failed" : "success";
    r.exit = sequence % 2 == 0 ? 12 : 0;
    r.reason = sequence % 2 == 0 ? "chunk 3 refused" : "";
    r.bytes = 123456;
    r.attempt = static_cast<unsigned>(sequence);
    r.seconds = 12.5 + static_cast<double>(sequence);
    r.jobSeconds = 3.25;
    r.transferSeconds = 2.125;
    r.ended = *ParseIsoUtc("2026-12-13T10:00:00.000Z") + std::chrono::seconds(sequence);
    r.started = r.ended - 3250ms;
    return r;
}

void ExpectSame(const ProductionRecord& a, const ProductionRecord& b) {
    EXPECT_EQ(a.runId, b.runId);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.usbSerial, b.usbSerial);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.sha256, b.sha256);
    EXPECT_EQ(a.baud, b.baud);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.exit, b.exit);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.attempt, b.attempt);
    EXPECT_DOUBLE_EQ(a.seconds, b.seconds);
    EXPECT_DOUBLE_EQ(a.jobSeconds, b.jobSeconds);
    EXPECT_DOUBLE_EQ(a.transferSeconds, b.transferSeconds);
    EXPECT_EQ(IsoUtc(a.started), IsoUtc(b.started));
    EXPECT_EQ(IsoUtc(a.ended), IsoUtc(b.ended));
}

std::vector<ProductionRecord> All(RecordStore& store, const RecordPeriod& period = {}) {
    std::vector<ProductionRecord> records;
    std::string error;
    EXPECT_TRUE(store.Scan(period, [&](const ProductionRecord& r) { records.push_back(r); }, error)) << error;
    return records;
}

// One SQL statement on an SQLite file; its first column of each row, one a line.
std::string SqliteSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    std::string out;
    char* error = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int, char** values, char**) {
            *static_cast<std::string*>(text) += std::string(values[0] != nullptr ? values[0] : "") + "\n";
            return 0;
        },
        &out, &error);
    const std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    EXPECT_EQ(why, "") << sql;
    return out;
}

class Store : public ::testing::TestWithParam<bool> {
protected:
    bool Postgres() const { return GetParam(); }

    std::string Url() {
        if (Postgres()) {
            database_ = SharedPostgres().CreateDatabase();
            return SharedPostgres().Url(database_);
        }
        return "sqlite:" + (dir_.Path() / "records.sqlite").string();
    }

    std::string Sql(const std::string& sql) const {
        return Postgres() ? SharedPostgres().Sql(database_, sql) : SqliteSql(dir_.Path() / "records.sqlite", sql);
    }

    std::unique_ptr<RecordStore> Open(const std::string& url) {
        std::string error;
        std::unique_ptr<RecordStore> store = OpenRecordStore(url, StoreUse::kTool, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    TempDir dir_;
    std::string database_;
};

// Each field comes back as it went in; a record put twice (a commit whose
// answer was lost) is stored once; the run spans its records.
TEST_P(Store, KeepsEveryFieldAndEachRecordOnce) {
    const std::unique_ptr<RecordStore> store = Open(Url());
    ASSERT_NE(store, nullptr);
    std::string error;
    EXPECT_EQ(store->Put(Sample(1), error), PutResult::kAdded) << error;
    EXPECT_EQ(store->Put(Sample(2), error), PutResult::kAdded) << error;
    EXPECT_EQ(store->Put(Sample(1), error), PutResult::kPresent) << error;
    const std::vector<ProductionRecord> records = All(*store);
    ASSERT_EQ(records.size(), 2U);
    ExpectSame(records[0], Sample(1));
    ExpectSame(records[1], Sample(2));

    EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "1\n");
    // The run started when the command did: the first record's end less its seconds since then.
    const std::string runStart = Sql("SELECT started FROM runs");
    EXPECT_NE(runStart.find("09:59:47.5"), std::string::npos) << runStart;
    const std::string runEnd = Sql("SELECT ended FROM runs");
    EXPECT_NE(runEnd.find("10:00:02"), std::string::npos) << runEnd;
    EXPECT_EQ(Sql("SELECT version FROM schema_version"), "1\n");
}

// The period is [since, until) on the end time.
TEST_P(Store, ScansThePeriodAsked) {
    const std::unique_ptr<RecordStore> store = Open(Url());
    ASSERT_NE(store, nullptr);
    std::string error;
    for (std::uint64_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(store->Put(Sample(i), error), PutResult::kAdded) << error;
    }
    const RecordPeriod period{Sample(2).ended, Sample(4).ended};
    const std::vector<ProductionRecord> records = All(*store, period);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].sequence, 2U);
    EXPECT_EQ(records[1].sequence, 3U);
}

// Times, sizes and counts are typed columns, not text.
TEST_P(Store, ColumnsAreTyped) {
    const std::unique_ptr<RecordStore> store = Open(Url());
    ASSERT_NE(store, nullptr);
    std::string error;
    ASSERT_EQ(store->Put(Sample(1), error), PutResult::kAdded) << error;
    struct Column {
        const char* name;
        const char* postgres;
        const char* sqlite;
    };
    const Column columns[] = {
        {"ended", "timestamp with time zone", "text"}, {"started", "timestamp with time zone", "text"},
        {"size", "bigint", "integer"},                 {"seq", "bigint", "integer"},
        {"exit_status", "integer", "integer"},         {"attempt", "integer", "integer"},
        {"baud", "integer", "integer"},                {"job_seconds", "double precision", "real"},
        {"outcome", "text", "text"},                   {"reason", "text", "text"},
    };
    for (const Column& c : columns) {
        SCOPED_TRACE(c.name);
        if (Postgres()) {
            EXPECT_EQ(Sql(std::string("SELECT data_type FROM information_schema.columns WHERE table_name = 'records' "
                                      "AND column_name = '") +
                          c.name + "'"),
                      std::string(c.postgres) + "\n");
        } else {
            EXPECT_EQ(Sql(std::string("SELECT typeof(") + c.name + ") FROM records"), std::string(c.sqlite) + "\n");
        }
    }
    const std::string indexes =
        Postgres() ? Sql("SELECT indexname FROM pg_indexes WHERE tablename = 'records' ORDER BY indexname")
                   : Sql("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records' "
                         "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    for (const char* index : {"records_ended", "records_outcome", "records_sha256"}) {
        EXPECT_NE(indexes.find(index), std::string::npos) << indexes;
    }
}

// Tables made by a later version are left alone: this program would write them wrongly.
TEST_P(Store, RefusesTablesNewerThanItsOwn) {
    const std::string url = Url();
    ASSERT_NE(Open(url), nullptr);
    Sql("UPDATE schema_version SET version = 2");
    std::string error;
    EXPECT_EQ(OpenRecordStore(url, StoreUse::kStation, error), nullptr);
    EXPECT_NE(error.find("version 2, newer than this program's 1"), std::string::npos) << error;
}

// Stations that start at the same moment on a fresh database all find the tables made, once.
TEST_P(Store, StationsOpeningAtOnceMakeTheTablesOnce) {
    const std::string url = Url();
    std::vector<std::thread> openers;
    std::vector<std::string> errors(6);
    for (std::size_t i = 0; i < errors.size(); ++i) {
        openers.emplace_back([&, i] {
            if (OpenRecordStore(url, StoreUse::kTool, errors[i]) != nullptr) {
                errors[i] = "ok";
            }
        });
    }
    for (std::thread& opener : openers) {
        opener.join();
    }
    for (const std::string& error : errors) {
        EXPECT_EQ(error, "ok");
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM schema_version"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, Store, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "PostgreSQL" : "SQLite"; });

struct UrlCase {
    const char* url;
    bool good;
    const char* error;  // a part of it, when refused
};

// Malformed URLs are named, and a password is never repeated.
TEST(DbUrl, MalformedUrlsAreRefusedWithoutTheirPassword) {
    const UrlCase cases[] = {
        {"sqlite:/var/lib/pelmora/records.sqlite", true, ""},
        {"sqlite:///var/lib/records.sqlite", true, ""},
        {"postgresql://line2@db.plant/records", true, ""},
        {"postgres://u:secret@db.plant:5433/records?sslmode=require", true, ""},
        {"sqlite:", false, "no file after sqlite:"},
        {"mysql://u:secret@db/records", false, "not a database"},
        {"records.sqlite", false, "not a database"},
        {"postgresql://u:secret@db/records?nonsense=1", false, "invalid URI query parameter"},
        {"postgresql://u:secret@[db/records", false, "IPv6"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        const std::optional<DbUrl> url = ParseDbUrl(c.url, error);
        EXPECT_EQ(url.has_value(), c.good) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        if (url) {
            EXPECT_EQ(url->shown.find("secret"), std::string::npos) << url->shown;
        }
    }
    EXPECT_EQ(HidePassword("postgresql://u:secret@db/r?password=other&x=1"), "postgresql://u:***@db/r?password=***&x=1");
}

// A wrong or missing password is refused before anything is written, and
// the message names the database without the password.
TEST(PostgresCredentials, ARefusedPasswordIsAnErrorNotAnOutage) {
    PostgresServer& server = SharedPostgres();
    const std::string database = server.CreateDatabase();
    server.Sql("postgres", "ALTER DATABASE " + database + " OWNER TO station");
    TempDir state;
    const ScopedEnv xdg("XDG_STATE_HOME", state.Path().string());
    for (const std::string& password : {std::string("wrong"), std::string()}) {
        SCOPED_TRACE(password);
        std::string error;
        EXPECT_EQ(OpenRecordStore(server.Url(database, "station", password), StoreUse::kStation, error), nullptr);
        EXPECT_NE(error.find("station"), std::string::npos) << error;
        EXPECT_EQ(error.find("wrong"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_NE(OpenRecordStore(server.Url(database, "station", "right"), StoreUse::kStation, error), nullptr) << error;
    // PGPASSWORD serves as well as the URL.
    const ScopedEnv password("PGPASSWORD", "right");
    EXPECT_NE(OpenRecordStore(server.Url(database, "station"), StoreUse::kStation, error), nullptr) << error;
}

// The server away at start and during the run: records wait in the spool,
// in order, and go when it answers; none twice.
TEST(Spool, RecordsWaitForTheServerAndGoInOrder) {
    PostgresServer& server = SharedPostgres();
    const std::string database = server.CreateDatabase();
    const std::string url = server.Url(database);
    TempDir state;
    const ScopedEnv xdg("XDG_STATE_HOME", state.Path().string());
    const fs::path spool = state.Path() / "pelmora" / "spool.sqlite";
    std::string error;
    ASSERT_NE(OpenRecordStore(url, StoreUse::kTool, error), nullptr) << error;  // the tables
    server.Stop();
    {
        std::unique_ptr<RecordStore> store = OpenRecordStore(url, StoreUse::kStation, error);
        ASSERT_NE(store, nullptr) << error;
        EXPECT_TRUE(store->Write(Sample(1)));
        EXPECT_TRUE(store->Write(Sample(2)));
        EXPECT_EQ(SqliteSql(spool, "SELECT count(*) FROM queued"), "2\n");
        server.Start();
        // The next record sends what waits first, then itself.
        EXPECT_TRUE(store->Write(Sample(3)));
        EXPECT_EQ(SqliteSql(spool, "SELECT count(*) FROM queued"), "0\n");
        // A failing write during the run: the connection is cut under it.
        server.Stop();
        EXPECT_TRUE(store->Write(Sample(4)));
        EXPECT_EQ(SqliteSql(spool, "SELECT count(*) FROM queued"), "1\n");
    }
    // The next run sends it first.
    server.Start();
    {
        std::unique_ptr<RecordStore> store = OpenRecordStore(url, StoreUse::kStation, error);
        ASSERT_NE(store, nullptr) << error;
        EXPECT_EQ(SqliteSql(spool, "SELECT count(*) FROM queued"), "0\n");
        // Sent again (its commit's answer lost): still once.
        EXPECT_TRUE(store->Write(Sample(4)));
    }
    EXPECT_EQ(server.Sql(database, "SELECT string_agg(seq::text, ',' ORDER BY ended) FROM records"), "1,2,3,4\n");
    // Stored in order of arrival too: the spool never let a later record overtake.
    EXPECT_EQ(server.Sql(database, "SELECT string_agg(seq::text, ',' ORDER BY xmin::text::bigint) FROM records"),
              "1,2,3,4\n");
}

}  // namespace
