// pelmora-records as a user runs it: import (each record once, bad lines
// named by file and line), the yield report, the CSV export, its options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "postgres_server.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct ToolRun {
    int exit;
    std::string out;
    std::string err;
};

ToolRun Records(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), PELMORA_RECORDS);
    ChildProcess tool(args, env);
    const int exit = tool.Wait(60000);
    return {exit, tool.Stdout(), tool.Stderr()};
}

// A record line as pelmora-cli --log writes it.
std::string Line(const std::string& run, int seq, const std::string& time, const std::string& port,
                 const std::string& image, const std::string& outcome, int attempt, double jobSeconds,
                 const std::string& reason = "") {
    return json{{"time", time},         {"host", "line2"},     {"port", port},
                {"device", "/dev/x"},   {"usb_serial", ""},    {"image", image},
                {"size", 6000},         {"sha256", std::string(64, image == "/a.bin" ? 'a' : 'b')},
                {"outcome", outcome},   {"exit", outcome == "success" ? 0 : 12},
                {"seconds", 1.5},       {"run_id", run},       {"seq", seq},
                {"version", "1.0.0.1"}, {"baud", 115200},      {"reason", reason},
                {"bytes", 6000},        {"attempt", attempt},  {"job_seconds", jobSeconds},
                {"transfer_seconds", 0.5}, {"started", time}}
        .dump();
}

class Tool : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            const std::string database = SharedPostgres().CreateDatabase();
            url_ = SharedPostgres().Url(database);
        } else {
            url_ = "sqlite:" + (dir_.Path() / "records.sqlite").string();
        }
    }

    fs::path Write(const std::string& name, const std::vector<std::string>& lines) const {
        const fs::path file = dir_.Path() / name;
        std::ofstream out(file, std::ios::binary);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        return file;
    }

    TempDir dir_;
    std::string url_;
};

// The same file twice, and a record the station stored itself: each once.
// A line from before records had an id is the same record each time too.
TEST_P(Tool, ImportingTwiceStoresEachRecordOnce) {
    const fs::path file = Write(
        "station.jsonl",
        {Line("r1", 1, "2026-12-13T08:00:00.000Z", "COM3", "/a.bin", "success", 1, 2.0),
         Line("r1", 2, "2026-12-13T08:01:00.000Z", "COM3", "/a.bin", "success", 1, 2.0),
         R"({"time":"2026-12-12T08:00:00.000Z","host":"old","port":"COM1","device":"","usb_serial":"","image":"/a.bin","size":6000,"sha256":"","outcome":"success","exit":0,"seconds":2.5})"});
    const ToolRun first = Records({"import", "--db", url_, file.string()});
    EXPECT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(first.out, file.string() + ": 3 records stored, 0 already there, 0 lines refused\n");
    const ToolRun second = Records({"import", "--db", url_, file.string()});
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.out, file.string() + ": 0 records stored, 3 already there, 0 lines refused\n");
    const ToolRun exported = Records({"export", "--db", url_, "--csv"});
    ASSERT_EQ(exported.exit, 0) << exported.err;
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\n'), 4) << exported.out;
}

// A bad line is named by file and line; the others are stored; the exit status says not all were.
TEST_P(Tool, ABadLineIsNamedAndTheOthersStored) {
    std::string badSize = Line("r1", 2, "2026-12-13T08:01:00.000Z", "COM3", "/a.bin", "success", 1, 2.0);
    badSize.replace(badSize.find("\"size\":6000"), 11, "\"size\":\"big\"");
    std::string badTime = Line("r1", 4, "13/12/2026", "COM3", "/a.bin", "success", 1, 2.0);
    const fs::path file =
        Write("mixed.jsonl", {Line("r1", 1, "2026-12-13T08:00:00.000Z", "COM3", "/a.bin", "success", 1, 2.0), badSize,
                              "{\"time\": truncated", badTime, "",
                              Line("r1", 5, "2026-12-13T08:05:00.000Z", "COM3", "/a.bin", "success", 1, 2.0)});
    const ToolRun run = Records({"import", "--db", url_, file.string(), (dir_.Path() / "missing.jsonl").string()});
    EXPECT_EQ(run.exit, 1);
    const std::string name = file.string();
    EXPECT_NE(run.err.find(name + ":2: field 'size': expected a whole number from 0\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(name + ":3: not a JSON object\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(name + ":4: field 'time': expected a UTC time"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.jsonl: cannot be read"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, name + ": 2 records stored, 0 already there, 3 lines refused\n");
}

// Boards, passes, failures by cause, first-pass yield and the median, by image and over a period.
TEST_P(Tool, ReportCountsYieldByWhatIsAsked) {
    const fs::path file = Write(
        "day.jsonl",
        {Line("r1", 1, "2026-12-13T08:00:00.000Z", "COM3", "/a.bin", "success", 1, 2.0),
         Line("r1", 2, "2026-12-13T08:01:00.000Z", "COM4", "/a.bin", "receive_failed", 1, 4.0, "chunk 2 refused"),
         Line("r1", 3, "2026-12-13T08:02:00.000Z", "COM4", "/a.bin", "success", 2, 3.0),
         Line("r1", 4, "2026-12-13T08:03:00.000Z", "COM3", "/a.bin", "handshake_failed", 1, 10.0),
         Line("r1", 5, "2026-12-13T08:04:00.000Z", "COM3", "/a.bin", "stopped", 1, 1.0),
         Line("r1", 6, "2026-12-14T09:00:00.000Z", "COM3", "/b.bin", "success", 1, 5.0)});
    ASSERT_EQ(Records({"import", "--db", url_, file.string()}).exit, 0);

    const ToolRun table = Records({"report", "--db", url_, "--by", "image"});
    ASSERT_EQ(table.exit, 0) << table.err;
    EXPECT_EQ(table.out,
              "IMAGE   BOARDS  PASSED  FAILED  FIRST-PASS  MEDIAN s  FAILURES BY CAUSE\n"
              "/a.bin       4       2       2      25.0 %      3.00  chunk 2 refused 1, handshake_failed 1\n"
              "/b.bin       1       1       0     100.0 %      5.00\n");

    const ToolRun byDay = Records({"report", "--db", url_, "--by", "day", "--json"});
    ASSERT_EQ(byDay.exit, 0) << byDay.err;
    const std::string first = byDay.out.substr(0, byDay.out.find('\n'));
    EXPECT_EQ(json::parse(first), json::parse(R"({"day":"2026-12-13","boards":4,"passed":2,"failed":2,"first_pass":1,
        "first_pass_yield":0.25,"median_job_seconds":3.0,"failures":{"chunk 2 refused":1,"handshake_failed":1}})"));

    const ToolRun period = Records({"report", "--db", url_, "--since", "2026-12-13T08:01", "--until", "2026-12-13T08:03",
                                "--csv"});
    ASSERT_EQ(period.exit, 0) << period.err;
    EXPECT_EQ(period.out,
              "all,boards,passed,failed,first_pass,first_pass_yield,median_job_seconds,failures\n"
              "all,1,1,1,0,0.0000,3.500,chunk 2 refused 1\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, Tool, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "PostgreSQL" : "SQLite"; });

// Mistakes in the command are named, with exit status 2, before any database is touched.
TEST(ToolOptions, MistakesAreNamed) {
    TempDir dir;
    const std::string db = "sqlite:" + (dir.Path() / "r.sqlite").string();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no command given: import, report or export"},
        {{"sum", "--db", db}, "unknown command 'sum'"},
        {{"import", "--db", db}, "import needs at least one FILE"},
        {{"report"}, "report needs --db URL (or PELMORA_DB)"},
        {{"report", "--db", db, "x.jsonl"}, "report takes no FILE ('x.jsonl')"},
        {{"report", "--db", db, "--by", "colour"}, "invalid --by 'colour'"},
        {{"report", "--db", db, "--since", "yesterday"}, "invalid time 'yesterday' for --since"},
        {{"report", "--db", db, "--json", "--csv"}, "--json and --csv exclude each other"},
        {{"export", "--db", db, "--json"}, "export writes CSV only"},
        {{"report", "--db"}, "option '--db' needs a value"},
        {{"report", "--colour"}, "unknown option '--colour'"},
        {{"report", "--db", "mysql://u:pw@db/x"}, "not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ToolRun run = Records(c.args);
        EXPECT_EQ(run.exit, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "r.sqlite"));
    // PELMORA_DB is the default.
    const ToolRun fromEnvironment = Records({"report"}, {"PELMORA_DB=" + db});
    EXPECT_EQ(fromEnvironment.exit, 0) << fromEnvironment.err;
    EXPECT_TRUE(fromEnvironment.out.starts_with("ALL  BOARDS")) << fromEnvironment.out;
    const ToolRun help = Records({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: pelmora-records import")) << help.out;
    const ToolRun version = Records({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_TRUE(version.out.starts_with("pelmora-records ")) << version.out;
}

}  // namespace
