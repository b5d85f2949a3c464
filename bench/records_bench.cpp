// What a production record costs: the time Write adds to a board's cycle
// (1000 records, each committed on its own, median and 99th percentile), and
// the yield report over a million records, in an SQLite file and on a
// throwaway PostgreSQL server on a Unix socket. Prints figures, asserts none.
//   pelmora-records-bench [RECORDS_FOR_THE_REPORT]   (default 1000000)
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "report/iso_time.h"
#include "records/open_store.h"
#include "records/yield_report.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This process's CPU time: on a busy machine the wall clock also counts
// others' turns. SQLite works in this process; PostgreSQL in its server.
double CpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

ProductionRecord Board(std::uint64_t sequence) {
    ProductionRecord r;
    r.runId = "bench-cycle";
    r.sequence = sequence;
    r.host = "line2-station4";
    r.version = "1.0.0.1";
    r.port = "COM" + std::to_string(3 + sequence % 4);
    r.device = "/dev/ttyUSB" + std::to_string(sequence % 4);
    r.image = "/srv/images/app-2.4.1.bin";
    r.size = 262144;
    r.sha256 = std::string(64, 'c');
    r.baud = 115200;
    r.outcome = "success";
    r.bytes = r.size;
    r.seconds = static_cast<double>(sequence) * 30;
    r.jobSeconds = 23.4;
    r.transferSeconds = 22.9;
    r.ended = std::chrono::system_clock::now();
    r.started = r.ended - std::chrono::seconds(23);
    return r;
}

void Cycle(const char* name, const std::string& url) {
    std::string error;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(url, StoreUse::kTool, error);
    if (!store) {
        std::printf("%s: %s\n", name, error.c_str());
        return;
    }
    std::vector<double> ms;
    for (std::uint64_t i = 1; i <= 1000; ++i) {
        const ProductionRecord record = Board(i);
        const auto start = Clock::now();
        if (!store->Write(record)) {
            return;
        }
        ms.push_back(Ms(Clock::now() - start));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-10s  a record's Write, committed: median %.3f ms, 99th percentile %.3f ms, max %.3f ms (1000 records)\n",
                name, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

// The generated records: 20 boards an hour over eight ports, five images
// and four hosts; one download in twenty fails, one board in twenty-five is
// a second attempt.
std::string Generated(bool postgres, long count) {
    const std::string n = std::to_string(count);
    const std::string columns =
        "'bench', g, {started}, {ended}, 'line2-station' || (g % 4), '1.0.0.1', 'COM' || (3 + g % 8), '/dev/ttyUSB0', "
        "'', '/srv/images/app-' || (g % 5) || '.bin', 262144, '" +
        std::string(64, 'c') +
        "', 115200, CASE WHEN g % 20 = 0 THEN 'receive_failed' ELSE 'success' END, CASE WHEN g % 20 = 0 THEN 12 "
        "ELSE 0 END, CASE WHEN g % 20 = 0 THEN 'chunk ' || (g % 7) || ' refused' ELSE '' END, 262144, CASE WHEN g % "
        "25 = 0 THEN 2 ELSE 1 END, g * 180.0, 20 + (g % 100) / 10.0, 19.5";
    std::string select = columns;
    const auto put = [&](const std::string& key, const std::string& value) {
        select.replace(select.find(key), key.size(), value);
    };
    if (postgres) {
        put("{started}", "timestamptz '2026-01-01' + g * interval '180 s' - interval '23 s'");
        put("{ended}", "timestamptz '2026-01-01' + g * interval '180 s'");
        return "INSERT INTO runs VALUES ('bench', 'line2', '1.0.0.1', '/srv/images/app.bin', 262144, 'c', "
               "'2026-01-01', '2030-01-01'); INSERT INTO records SELECT " +
               select + " FROM generate_series(1, " + n + ") AS g; ANALYZE records;";
    }
    put("{started}", "strftime('%Y-%m-%dT%H:%M:%fZ', 1767225600 + g * 180 - 23, 'unixepoch')");
    put("{ended}", "strftime('%Y-%m-%dT%H:%M:%fZ', 1767225600 + g * 180, 'unixepoch')");
    return "BEGIN; INSERT INTO runs VALUES ('bench', 'line2', '1.0.0.1', '/srv/images/app.bin', 262144, 'c', "
           "'2026-01-01T00:00:00.000Z', '2030-01-01T00:00:00.000Z'); WITH RECURSIVE gen(g) AS (SELECT 1 UNION ALL "
           "SELECT g + 1 FROM gen WHERE g < " + n + ") INSERT INTO records SELECT " + select +
           " FROM gen; COMMIT; ANALYZE;";
}

void Report(const char* name, const std::string& url, long count) {
    std::string error;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(url, StoreUse::kTool, error);
    if (!store) {
        std::printf("%s: %s\n", name, error.c_str());
        return;
    }
    struct Query {
        const char* what;
        ReportKey key;
        RecordPeriod period;
    };
    const Query queries[] = {
        {"all records", ReportKey::kNone, {}},
        {"by image", ReportKey::kImage, {}},
        {"by day", ReportKey::kDay, {}},
        {"one week, by reason", ReportKey::kReason, {ParseIsoUtc("2026-02-01"), ParseIsoUtc("2026-02-08")}},
    };
    for (const Query& q : queries) {
        std::vector<YieldRow> rows;
        const double cpu = CpuMs();
        const auto start = Clock::now();
        if (!YieldReport(*store, q.period, q.key, rows, error)) {
            std::printf("%s: %s\n", name, error.c_str());
            return;
        }
        std::printf("%-10s  report over %ld records, %-20s %8.0f ms (this process's CPU %.0f ms; %zu rows)\n", name,
                    count, q.what, Ms(Clock::now() - start), CpuMs() - cpu, rows.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir dir;
    PostgresServer server(true);
    const std::string cycleDb = server.CreateDatabase();
    Cycle("SQLite", "sqlite:" + (dir.Path() / "cycle.sqlite").string());
    Cycle("PostgreSQL", server.Url(cycleDb));

    const std::string sqliteUrl = "sqlite:" + (dir.Path() / "report.sqlite").string();
    const std::string reportDb = server.CreateDatabase();
    std::string error;
    OpenRecordStore(sqliteUrl, StoreUse::kTool, error);
    OpenRecordStore(server.Url(reportDb), StoreUse::kTool, error);
    const auto made = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((dir.Path() / "report.sqlite").c_str(), &db);
    char* message = nullptr;
    if (sqlite3_exec(db, Generated(false, count).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::printf("SQLite: generating: %s\n", message);
        return 1;
    }
    sqlite3_close(db);
    server.Sql(reportDb, Generated(true, count));
    std::printf("(%ld records generated in each database in %.0f s)\n", count, Ms(Clock::now() - made) / 1000);
    Report("SQLite", sqliteUrl, count);
    Report("PostgreSQL", server.Url(reportDb), count);
    return 0;
}
