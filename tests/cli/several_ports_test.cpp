// pelmora-cli on several ports at once, and as a station, against the
// virtual device serving several boards: all real processes on pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1) {
        lines.push_back(text.substr(start, eol - start));
    }
    return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The pids of a process's children, as the kernel lists them under the thread that started each.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> pids;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            pids.push_back(child);
        }
    }
    return pids;
}

class SeveralPorts : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Ports()); }

    fs::path Ports() const { return dir_.Path() / "ports"; }
    fs::path Received(int com) const { return dir_.Path() / ("received-COM" + std::to_string(com) + ".bin"); }
    std::vector<std::string> Env() const { return {"PELMORA_PORTS=" + Ports().string()}; }

    // The virtual device serving `count` boards as COM3 upwards; waits until all are published.
    void StartLoader(int count, const std::vector<std::string>& options) {
        std::vector<std::string> argv{PELMORA_LOADER,
                                      "--com",
                                      "3",
                                      "--devices",
                                      std::to_string(count),
                                      "--out",
                                      (dir_.Path() / "received.bin").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        loader_ = std::make_unique<ChildProcess>(argv, Env());
        for (int i = 0; i < 2000 && Lines(loader_->Stdout()).size() < static_cast<std::size_t>(count); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(Lines(loader_->Stdout()).size(), static_cast<std::size_t>(count)) << loader_->Stderr();
    }

    std::unique_ptr<ChildProcess> StartCli(std::vector<std::string> args) const {
        args.insert(args.begin(), PELMORA_CLI);
        return std::make_unique<ChildProcess>(args, Env());
    }

    // The events of a --json run by port, in order.
    static std::map<std::string, std::vector<json>> EventsByPort(const std::string& text) {
        std::map<std::string, std::vector<json>> byPort;
        for (const std::string& line : Lines(text)) {
            const json event = json::parse(line);
            byPort[event.value("port", std::string("-"))].push_back(event);
        }
        return byPort;
    }

    static const json* Find(const std::vector<json>& events, const std::string& name) {
        const auto it = std::find_if(events.begin(), events.end(), [&](const json& e) { return e["event"] == name; });
        return it == events.end() ? nullptr : &*it;
    }

    // Whether 'all' takes a port of this machine's own, with no link published.
    bool MachineHasAdapters() const {
        auto list = StartCli({"--list-ports"});
        list->Wait(5000);
        return list->Stdout().find(" all=yes") != std::string::npos;
    }

    TempDir dir_;
    std::unique_ptr<ChildProcess> loader_;
};

// One device never answers, one fails a chunk four times: the third is not held up by either.
TEST_F(SeveralPorts, ABoardThatFailsNeitherStopsNorDelaysTheOthers) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(20000));
    const fs::path log = dir_.Path() / "production.jsonl";
    StartLoader(3, {"--baud", "115200", "--for", "COM4", "--no-answer", "--for", "COM5", "--ack-ex", "4"});
    auto cli =
        StartCli({"--json", "-p", "COM3", "-p", "COM4", "--port=COM5", "--log", log.string(), image.string()});
    ASSERT_EQ(cli->Wait(60000), 12) << cli->Stdout() << cli->Stderr();

    auto byPort = EventsByPort(cli->Stdout());
    const std::map<std::string, std::string> expected{
        {"COM3", "success"}, {"COM4", "handshake_failed"}, {"COM5", "receive_failed"}};
    for (const auto& [port, outcome] : expected) {
        SCOPED_TRACE(port);
        const std::vector<json>& events = byPort[port];
        ASSERT_FALSE(events.empty()) << cli->Stdout();
        EXPECT_EQ(events.front()["event"], "start");
        const json* end = Find(events, "end");
        ASSERT_NE(end, nullptr);
        EXPECT_EQ((*end)["outcome"], outcome);
        const json* summary = Find(events, "summary");
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ((*summary)["outcome"], outcome);
        EXPECT_EQ((*summary)["device"], events.front()["device"]);
    }
    EXPECT_EQ(FileContents(Received(3)), FileContents(image));
    const json* total = Find(byPort["-"], "total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(*total, json::parse(R"({"event":"total","devices":3,"succeeded":1,"failed":2,"exit":12})"));

    // The good board finished long before the silent one gave up its handshake.
    const double good = (*Find(byPort["COM3"], "end"))["seconds"];
    const double silent = (*Find(byPort["COM4"], "end"))["seconds"];
    EXPECT_LT(good, silent / 2) << "the good board waited for the silent one";
    const std::vector<std::string> lines = Lines(cli->Stdout());
    const auto endOf = [&](const std::string& port) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(R"("event":"end","port":")" + port + '"') != std::string::npos;
        });
    };
    EXPECT_LT(endOf("COM3"), endOf("COM4"));

    // One record per port, one run: numbered in the order they were written.
    const std::vector<std::string> records = Lines(FileContents(log));
    ASSERT_EQ(records.size(), 3U) << FileContents(log);
    std::map<std::string, json> byPortRecord;
    const std::string runId = json::parse(records.front())["run_id"];
    EXPECT_EQ(runId.size(), 32U);
    EXPECT_EQ(runId.find_first_not_of("0123456789abcdef"), std::string::npos) << runId;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json record = json::parse(records[i]);
        EXPECT_EQ(record["run_id"], runId);
        EXPECT_EQ(record["seq"], i + 1);
        EXPECT_EQ(record["attempt"], 1);
        EXPECT_EQ(record["baud"], 115200);
        EXPECT_EQ(record["version"], "1.0.0.1");
        EXPECT_GE(record["job_seconds"].get<double>(), record["transfer_seconds"].get<double>()) << record;
        EXPECT_LE(record["started"].get<std::string>(), record["time"].get<std::string>()) << record;
        byPortRecord[record["port"]] = record;
    }
    EXPECT_EQ(byPortRecord["COM3"]["outcome"], "success");
    EXPECT_EQ(byPortRecord["COM3"]["bytes"], 20000);
    EXPECT_GT(byPortRecord["COM3"]["transfer_seconds"].get<double>(), 0.0);
    // A failure before the first chunk: its real duration, no transfer.
    EXPECT_EQ(byPortRecord["COM4"]["outcome"], "handshake_failed");
    EXPECT_EQ(byPortRecord["COM4"]["bytes"], 0);
    EXPECT_EQ(byPortRecord["COM4"]["transfer_seconds"], 0.0);
    EXPECT_GT(byPortRecord["COM4"]["job_seconds"].get<double>(), silent / 2) << byPortRecord["COM4"];
    EXPECT_EQ(byPortRecord["COM5"]["outcome"], "receive_failed");
    EXPECT_GT(byPortRecord["COM5"]["transfer_seconds"].get<double>(), 0.0);
}

// Without a terminal every line names its port; Ctrl-C stops every job, each with its port released.
TEST_F(SeveralPorts, LinesNameTheirPortAndCtrlCStopsEveryJob) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(64 * 1024));
    StartLoader(2, {"--baud", "19200"});
    auto cli = StartCli({"-p", "COM3", "-p", "COM4", image.string()});
    for (int i = 0; i < 1000 && Count(cli->Stdout(), "Application...") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(10000), 5) << cli->Stdout() << cli->Stderr();

    const std::vector<std::string> lines = Lines(cli->Stdout());
    const auto summary =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("PORT "); });
    ASSERT_NE(summary, lines.end()) << cli->Stdout();
    for (auto line = lines.begin(); line != summary; ++line) {
        EXPECT_TRUE(line->starts_with("COM3: ") || line->starts_with("COM4: ")) << *line;
    }
    EXPECT_NE(std::find(lines.begin(), summary, "COM3: User Stop!"), summary) << cli->Stdout();
    EXPECT_NE(std::find(lines.begin(), summary, "COM4: User Stop!"), summary) << cli->Stdout();
    EXPECT_EQ(std::count_if(summary, lines.end(),
                            [](const std::string& l) { return l.find(" stopped ") != std::string::npos; }),
              2);
    EXPECT_EQ(lines.back(), "2 devices: 0 succeeded, 2 failed");

    for (const std::string& device : Lines(loader_->Stdout())) {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << device;
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << device << " still held";
        ::close(fd);
    }
}

// A job whose process dies says so, and the other port's job goes on to its end.
TEST_F(SeveralPorts, AJobWhoseProcessDiesIsAFailureOfItsOwn) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(32 * 1024));
    StartLoader(2, {"--baud", "57600"});
    auto cli = StartCli({"--json", "-p", "COM3", "-p", "COM4", image.string()});
    for (int i = 0; i < 1000 && Count(cli->Stdout(), R"("event":"progress")") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The job on COM3: the child whose command line names it.
    pid_t com3 = -1;
    for (const pid_t child : ChildrenOf(cli->Pid())) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find("--port=COM3") != std::string::npos) {
            com3 = child;
        }
    }
    ASSERT_GT(com3, 0);
    ::kill(com3, SIGKILL);
    ASSERT_EQ(cli->Wait(60000), 12) << cli->Stdout() << cli->Stderr();

    auto byPort = EventsByPort(cli->Stdout());
    const json* died = Find(byPort["COM3"], "end");
    ASSERT_NE(died, nullptr) << cli->Stdout();
    EXPECT_EQ((*died)["outcome"], "no_outcome");
    EXPECT_EQ((*died)["exit"], 1);
    EXPECT_NE((*died)["text"].get<std::string>().find("killed by signal 9"), std::string::npos) << *died;
    EXPECT_EQ((*Find(byPort["COM3"], "summary"))["outcome"], "no_outcome");
    EXPECT_EQ((*Find(byPort["COM4"], "end"))["outcome"], "success");
    EXPECT_EQ(FileContents(Received(4)), FileContents(image));
}

// Each port's final text once, whether the statuses before it are shown or not (-q).
TEST_F(SeveralPorts, EachFinalTextIsPrintedOnce) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(3000));
    StartLoader(2, {"--for", "COM4", "--wrong-answer"});
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "plain");
        std::vector<std::string> args{"-p", "COM3", "-p", "COM4", image.string()};
        if (quiet) {
            args.insert(args.begin(), "-q");
        }
        auto cli = StartCli(args);
        ASSERT_EQ(cli->Wait(30000), 12) << cli->Stdout() << cli->Stderr();
        const std::vector<std::string> lines = Lines(cli->Stdout());
        const auto summary =
            std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("PORT "); });
        ASSERT_NE(summary, lines.end()) << cli->Stdout();
        std::vector<std::string> jobLines(lines.begin(), summary);
        EXPECT_EQ(std::count(jobLines.begin(), jobLines.end(), "COM3: APP DownLoad Success !"), 1) << cli->Stdout();
        EXPECT_EQ(std::count(jobLines.begin(), jobLines.end(), "COM4: Hand shack fail !"), 1) << cli->Stdout();
        if (quiet) {
            std::sort(jobLines.begin(), jobLines.end());
            EXPECT_EQ(jobLines, (std::vector<std::string>{"COM3: APP DownLoad Success !", "COM4: Hand shack fail !"}));
        }
    }
}

// A HEX image is converted once by the command, not by each port's job; every
// board gets the bytes it describes, each port's success line names its
// port, and the converted copy is gone at the end.
TEST_F(SeveralPorts, HexImageIsConvertedOnceForEveryPort) {
    const fs::path binary = dir_.WriteFile("image.bin", VariedBytes(3000));
    const fs::path image = dir_.Path() / "image.hex";
    ASSERT_EQ(std::system(
                  ("objcopy -I binary -O ihex --change-addresses 0x08000000 " + binary.string() + " " + image.string())
                      .c_str()),
              0);
    const fs::path tmp = dir_.Path() / "tmp";
    fs::create_directories(tmp);
    StartLoader(2, {});
    std::vector<std::string> env = Env();
    env.push_back("TMPDIR=" + tmp.string());
    ChildProcess cli({PELMORA_CLI, "--json", "-p", "COM3", "-p", "COM4", image.string()}, env);
    ASSERT_EQ(cli.Wait(30000), 0) << cli.Stdout() << cli.Stderr();

    auto byPort = EventsByPort(cli.Stdout());
    for (const int com : {3, 4}) {
        const std::string port = "COM" + std::to_string(com);
        SCOPED_TRACE(port);
        EXPECT_EQ(FileContents(Received(com)), FileContents(binary));
        ASSERT_FALSE(byPort[port].empty()) << cli.Stdout();
        const json& start = byPort[port].front();
        EXPECT_EQ(start["event"], "start");
        EXPECT_EQ(start["image"], image.string());
        EXPECT_EQ(start["format"], "ihex");
        EXPECT_EQ(start["base"], 0x08000000);
        EXPECT_EQ(start["size"], 3000);
    }
    const std::vector<std::string> errors = Lines(cli.Stderr());
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         image.string() + ": Intel HEX, 0x08000000\u20130x08000BB7, 3000 bytes"),
              1)
        << cli.Stderr();
    for (const std::string port : {"COM3", "COM4"}) {
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string& line) { return line.starts_with(port + ": 3000 bytes in "); }),
                  1)
            << cli.Stderr();
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "the converted copy is left in " << tmp;
}

// --wait reaches every port's job: both wait for a device that comes late.
TEST_F(SeveralPorts, WaitHoldsEveryPortUntilItsDeviceComes) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(5000));
    auto cli = StartCli({"--json", "-w", "20", "-p", "COM3", "-p", "COM4", image.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    StartLoader(2, {});
    ASSERT_EQ(cli->Wait(30000), 0) << cli->Stdout() << cli->Stderr();
    auto byPort = EventsByPort(cli->Stdout());
    for (const char* port : {"COM3", "COM4"}) {
        ASSERT_NE(Find(byPort[port], "end"), nullptr) << port;
        EXPECT_EQ((*Find(byPort[port], "end"))["outcome"], "success") << port;
    }
    EXPECT_EQ(FileContents(Received(3)), FileContents(image));
    EXPECT_EQ(FileContents(Received(4)), FileContents(image));
}

// With no port for 'all' present there is nothing to open: the exit status
// of a port that does not open. The machine's on-board UARTs are not taken.
// A station goes on looking until it is stopped.
TEST_F(SeveralPorts, AllWithNoPortPresentFailsToOpenButAStationWaits) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(100));
    if (MachineHasAdapters()) {
        GTEST_SKIP() << "this machine has USB serial adapters";
    }
    auto cli = StartCli({"--port", "all", image.string()});
    EXPECT_EQ(cli->Wait(5000), 3) << cli->Stdout() << cli->Stderr();
    EXPECT_EQ(cli->Stdout(), "");
    EXPECT_EQ(cli->Stderr(), "pelmora-cli: --port all: no serial port is present\n");

    auto selector = StartCli({"-p", "usb=0403:6001", "-p", "serial=A1", image.string()});
    EXPECT_EQ(selector->Wait(5000), 3);
    EXPECT_EQ(selector->Stderr(),
              "pelmora-cli: --port usb=0403:6001 --port serial=A1: no serial port is present\n");

    auto station = StartCli({"--station", "--json", "--port", "all", image.string()});
    // Still looking after more than one look: only the stop ends it, with 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    station->Signal(SIGINT);
    EXPECT_EQ(station->Wait(5000), 0) << station->Stdout() << station->Stderr();
    EXPECT_EQ(station->Stderr(), "");
}

TEST_F(SeveralPorts, AllMeansEveryAdapterAndLink) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(3000));
    StartLoader(2, {});
    auto list = StartCli({"--list-ports"});
    ASSERT_EQ(list->Wait(5000), 0);
    std::vector<std::string> taken;
    for (const std::string& line : Lines(list->Stdout())) {
        if (line.ends_with(" all=yes")) {
            taken.push_back(line.substr(0, line.find(' ')));
        }
    }
    EXPECT_NE(std::find(taken.begin(), taken.end(), "COM3"), taken.end()) << list->Stdout();
    EXPECT_NE(std::find(taken.begin(), taken.end(), "COM4"), taken.end()) << list->Stdout();
    if (taken.size() != 2) {
        GTEST_SKIP() << "this machine has USB serial adapters: " << list->Stdout();
    }
    auto cli = StartCli({"--json", "--port", "all", image.string()});
    // No on-board UART is tried: a handshake there would fail after seconds.
    ASSERT_EQ(cli->Wait(30000), 0) << cli->Stdout() << cli->Stderr();
    auto byPort = EventsByPort(cli->Stdout());
    std::vector<std::string> ports;
    for (const auto& [port, events] : byPort) {
        ports.push_back(port);
    }
    EXPECT_EQ(ports, (std::vector<std::string>{"-", "COM3", "COM4"}));
    for (const char* port : {"COM3", "COM4"}) {
        ASSERT_NE(Find(byPort[port], "end"), nullptr) << port;
        EXPECT_EQ((*Find(byPort[port], "end"))["outcome"], "success");
    }
    EXPECT_EQ(FileContents(Received(3)), FileContents(image));
    EXPECT_EQ(FileContents(Received(4)), FileContents(image));
}

// A station on 'all' started before any board's port exists serves the one
// that turns up later.
TEST_F(SeveralPorts, StationOnAllServesAPortThatTurnsUpLater) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(4000));
    if (MachineHasAdapters()) {
        GTEST_SKIP() << "this machine has USB serial adapters";
    }
    auto station = StartCli({"--station", "--json", "--settle", "1", "--port", "all", image.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StartLoader(1, {});
    // A virtual device of one board names neither its lines nor its file after its port.
    const auto confirmed = [&] { return Count(loader_->Stderr(), "all 4000 bytes received, download confirmed"); };
    for (int i = 0; i < 1000 && confirmed() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(confirmed(), 1U) << loader_->Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10000), 0) << station->Stdout() << station->Stderr();
    auto byPort = EventsByPort(station->Stdout());
    ASSERT_NE(Find(byPort["COM3"], "end"), nullptr) << station->Stdout();
    EXPECT_EQ((*Find(byPort["COM3"], "end"))["outcome"], "success");
    EXPECT_TRUE(FileContents(dir_.Path() / "received.bin") == FileContents(image));
}

// Boards replugged one after the other on two ports, one kept open and one
// taken away in the pause: each board loaded once, one record each.
TEST_F(SeveralPorts, StationLoadsEachBoardOnceAndRecordsIt) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(6000));
    const fs::path log = dir_.Path() / "production.jsonl";
    StartLoader(2, {"--replug", "1.5", "--for", "COM4", "--replug-mode", "unplug"});
    auto station = StartCli(
        {"--station", "--json", "--settle", "1", "-p", "COM3", "-p", "COM4", "--log", log.string(), image.string()});
    constexpr std::size_t kBoards = 3;
    const auto confirmed = [&](const std::string& port) {
        return Count(loader_->Stderr(), port + ": all 6000 bytes received, download confirmed");
    };
    for (int i = 0; i < 3000 && (confirmed("COM3") < kBoards || confirmed("COM4") < kBoards); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Let the last boards' records land, then stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10000), 0) << station->Stdout() << station->Stderr();

    const std::string loaderLog = loader_->Stderr();
    const std::vector<std::string> lines = Lines(loaderLog);
    std::map<std::string, unsigned> records;
    std::set<std::string> runIds;
    std::uint64_t seq = 0;
    for (const std::string& line : Lines(FileContents(log))) {
        const json record = json::parse(line);
        runIds.insert(record["run_id"].get<std::string>());
        EXPECT_EQ(record["seq"], ++seq);
        EXPECT_EQ(record["attempt"], 1);
        EXPECT_EQ(record["bytes"], 6000);
        EXPECT_EQ(record["reason"], "");
        EXPECT_EQ(record["outcome"], "success");
        EXPECT_EQ(record["exit"], 0);
        EXPECT_EQ(record["size"], 6000);
        EXPECT_EQ(record["image"], image.string());
        EXPECT_EQ(record["sha256"].get<std::string>().size(), 64U);
        EXPECT_FALSE(record["host"].get<std::string>().empty());
        EXPECT_TRUE(record["time"].get<std::string>().ends_with("Z")) << record;
        EXPECT_EQ(record["usb_serial"], "");
        // The board's own time: two chunks, not the 1.5 s wait for the board before it.
        EXPECT_GT(record["seconds"].get<double>(), 0.0);
        EXPECT_LT(record["seconds"].get<double>(), 1.2) << record;
        ++records[record["port"]];
    }
    auto byPort = EventsByPort(station->Stdout());
    for (const std::string port : {"COM3", "COM4"}) {
        SCOPED_TRACE(port);
        // Every board that announced an image got it whole, none was loaded twice, and each has its record.
        EXPECT_GE(confirmed(port), kBoards);
        EXPECT_EQ(Count(loaderLog, port + ": image of 6000 bytes announced"), confirmed(port)) << loaderLog;
        // Each board, the first and every fresh one after a replug, got at most one download.
        const auto boards = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(port + ": ") != std::string::npos && line.find("a fresh device") != std::string::npos;
        });
        EXPECT_LE(confirmed(port), static_cast<std::size_t>(boards) + 1) << loaderLog;
        EXPECT_EQ(records[port], confirmed(port)) << FileContents(log);
        const json* summary = Find(byPort[port], "summary");
        ASSERT_NE(summary, nullptr) << station->Stdout();
        EXPECT_EQ((*summary)["done"], confirmed(port));
        EXPECT_EQ((*summary)["failed"], 0);
    }
    EXPECT_EQ(runIds.size(), 1U) << "one station, one run";
    EXPECT_EQ(FileContents(Received(3)), FileContents(image));
}

struct StationCase {
    const char* name;
    std::vector<std::string> loaderArgs;
    std::vector<std::string> stationArgs;
    const char* trigger;  // in the station's events before Ctrl-C; empty: none
    std::size_t times;    // how often the trigger must have shown
    int afterMs;          // from the start, or from the trigger, to Ctrl-C
    int exit;
    const char* recordOutcome;  // of every record; empty: no record at all
    unsigned tries;             // records of the one failed board, its attempts; 0: it did not fail
};

class Station : public SeveralPorts, public ::testing::WithParamInterface<StationCase> {};

// Only a board that came and failed counts as failed, and only once: it is
// tried again after a breath up to --tries times, then shown as to be
// removed and left alone while it stays.
TEST_P(Station, CountsOnlyFailedBoards) {
    const StationCase& c = GetParam();
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(64 * 1024));
    const fs::path log = dir_.Path() / "production.jsonl";
    StartLoader(1, c.loaderArgs);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> args{"--station", "--json", "-p", "COM3", "--log", log.string()};
    args.insert(args.end(), c.stationArgs.begin(), c.stationArgs.end());
    args.push_back(image.string());
    auto station = StartCli(args);
    if (*c.trigger != '\0') {
        for (int i = 0; i < 4000 && Count(station->Stdout(), c.trigger) < c.times; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(Count(station->Stdout(), c.trigger), c.times) << station->Stdout();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10000), c.exit) << station->Stdout() << station->Stderr();

    std::error_code ec;
    const std::vector<std::string> records = Lines(fs::exists(log, ec) ? FileContents(log) : std::string());
    for (const std::string& line : records) {
        EXPECT_EQ(json::parse(line)["outcome"], c.recordOutcome) << line;
    }
    auto byPort = EventsByPort(station->Stdout());
    const json* summary = Find(byPort["COM3"], "summary");
    ASSERT_NE(summary, nullptr) << station->Stdout();
    EXPECT_EQ((*summary)["done"], 0);
    if (*c.recordOutcome == '\0') {
        EXPECT_TRUE(records.empty()) << FileContents(log);
    } else if (c.tries > 0) {
        // One record per try, a second's pause between tries, none after the last.
        ASSERT_EQ(records.size(), c.tries) << FileContents(log);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(json::parse(records[i])["attempt"], i + 1) << records[i];
        }
        EXPECT_LE(static_cast<double>(records.size()), 1 + seconds) << "tried again without a pause";
        EXPECT_EQ((*summary)["failed"], 1) << "attempts counted, not boards";
        EXPECT_EQ(Count(station->Stdout(), R"("state":"failed")"), 1U) << station->Stdout();
        EXPECT_EQ(Count(station->Stdout(), R"("state":"remove the board")"), 1U) << station->Stdout();
    } else {
        EXPECT_EQ(records.size(), 1U);
    }
    if (c.tries == 0) {
        EXPECT_EQ((*summary)["failed"], 0);
        EXPECT_EQ(Count(station->Stdout(), R"("state":"remove the board")"), 0U) << station->Stdout();
    }
}

// The board that fails stays on the port: after its last try the station
// waits longer than two pauses to show that it is not tried again.
INSTANTIATE_TEST_SUITE_P(
    FailingBoards, Station,
    ::testing::Values(
        StationCase{"NoBoardComes", {"--no-answer"}, {}, "", 0, 1500, 0, "", 0},
        StationCase{"BoardFailsThreeTimesByDefault", {"--bad-crc"}, {}, R"("state":"remove the board")", 1, 2500, 12,
                    "receive_failed", 3},
        StationCase{"BoardFailsItsOneTry", {"--bad-crc"}, {"--tries", "1"}, R"("state":"remove the board")", 1, 2500,
                    12, "receive_failed", 1},
        StationCase{"StoppedMidTransfer", {"--baud", "9600"}, {}, R"("event":"progress")", 1, 100, 0, "stopped", 0}),
    [](const ::testing::TestParamInfo<StationCase>& row) { return std::string(row.param.name); });

// A board loaded but without its record kept (the log's disk is full) is
// not done: it counts as failed and is to be removed, so no board leaves the
// station uncounted in the records.
TEST_F(SeveralPorts, StationCountsABoardDoneOnlyOnceItsRecordIsKept) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(3000));
    StartLoader(1, {});
    auto station = StartCli({"--station", "--json", "-p", "COM3", "--log", "/dev/full", image.string()});
    for (int i = 0; i < 2000 && Count(station->Stdout(), R"("state":"remove the board")") < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10000), 12) << station->Stdout() << station->Stderr();
    EXPECT_EQ(Count(loader_->Stderr(), "download confirmed"), 1U) << loader_->Stderr();
    EXPECT_EQ(Count(station->Stdout(), R"("state":"done")"), 0U) << station->Stdout();
    EXPECT_EQ(Count(station->Stdout(), R"("state":"remove the board")"), 1U) << station->Stdout();
    auto byPort = EventsByPort(station->Stdout());
    const json* summary = Find(byPort["COM3"], "summary");
    ASSERT_NE(summary, nullptr) << station->Stdout();
    EXPECT_EQ((*summary)["done"], 0);
    EXPECT_EQ((*summary)["failed"], 1);
    EXPECT_NE(station->Stderr().find("/dev/full: record of COM3 not written"), std::string::npos) << station->Stderr();
    EXPECT_NE(station->Stderr().find("its record was not kept: counted as failed"), std::string::npos)
        << station->Stderr();
}

// A board that answers again at once after its download (the device is
// replugged faster than the settle time) is the same board: never loaded twice.
TEST_F(SeveralPorts, StationNeverLoadsABoardThatStaysTwice) {
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(3000));
    const fs::path log = dir_.Path() / "production.jsonl";
    StartLoader(1, {"--replug", "0.3"});
    auto station = StartCli({"--station", "--settle", "2", "-p", "COM3", "--log", log.string(), image.string()});
    const auto confirmed = [&] { return Count(loader_->Stderr(), "download confirmed"); };
    for (int i = 0; i < 1000 && confirmed() < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Three settle times in which the board keeps answering.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(10000), 0) << station->Stdout() << station->Stderr();
    EXPECT_EQ(confirmed(), 1U) << loader_->Stderr();
    EXPECT_EQ(Count(loader_->Stderr(), "announced"), 1U) << loader_->Stderr();
    EXPECT_EQ(Lines(FileContents(log)).size(), 1U);
    const std::vector<std::string> lines = Lines(station->Stdout());
    EXPECT_EQ(lines.back(), "all        1       0") << station->Stdout();
}

}  // namespace
