// pelmora-cli against the virtual device, both as real processes on a pseudo-terminal.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "loader_device.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

class CliDownload : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Ports()); }

    fs::path Ports() const { return dir_.Path() / "ports"; }
    fs::path MakeImage(std::size_t size) const { return dir_.WriteFile("image.bin", VariedBytes(size)); }
    fs::path Received() const { return dir_.Path() / "received.bin"; }

    // Starts the virtual device as COM7 and returns its device path.
    std::string StartLoader(const std::vector<std::string>& extra = {}) {
        loader_ = std::make_unique<LoaderDevice>(Ports(), 7, Received(), extra);
        EXPECT_FALSE(loader_->Path().empty()) << loader_->Process().Stderr();
        return loader_->Path();
    }

    std::unique_ptr<ChildProcess> StartCli(std::vector<std::string> args) const {
        args.insert(args.begin(), PELMORA_CLI);
        return std::make_unique<ChildProcess>(args, std::vector<std::string>{"PELMORA_PORTS=" + Ports().string()});
    }

    // The line that says what COM7 opens.
    std::string PortLine() const { return "COM7 is " + loader_->Path() + " (linked in " + Ports().string() + ")\n"; }

    // Standard error without the line that says what COM7 opens.
    std::string ErrorsBesidesPortLine(const ChildProcess& cli) const {
        std::string text = cli.Stderr();
        if (loader_ && text.starts_with(PortLine())) {
            text.erase(0, PortLine().size());
        }
        return text;
    }

    // The line on standard error after a success on COM7.
    static std::regex SuccessLine(std::size_t bytes) {
        return std::regex("pelmora-cli: COM7: " + std::to_string(bytes) +
                          R"( bytes in \d+\.\d s \(\d+\.\d KiB/s\)\n?)");
    }

    // Waits until the loader has logged what it got; true when the host sent it nothing.
    bool DeviceGotNothing() {
        loader_.reset();
        return loaderLog_.find("host>") == std::string::npos;
    }

    static std::vector<nlohmann::json> JsonLines(const std::string& text) {
        std::vector<nlohmann::json> events;
        for (const std::string& line : Lines(text)) {
            events.push_back(nlohmann::json::parse(line));
        }
        return events;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1) {
            lines.push_back(text.substr(start, eol - start));
        }
        return lines;
    }

    TempDir dir_;
    std::unique_ptr<LoaderDevice> loader_;
    std::string loaderLog_;
};

TEST_F(CliDownload, ImageReachesTheDeviceByteForByteThroughItsComName) {
    const fs::path image = MakeImage(10000);
    StartLoader();
    auto cli = StartCli({"--port", "COM7", "--baud", "115200", image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stdout() << cli->Stderr();

    const std::vector<std::string> expected = {"connecting...",     "Hand shack success !", "Application...0%",
                                               "Application...40%", "Application...81%",    "APP DownLoad Success !"};
    EXPECT_EQ(Lines(cli->Stdout()), expected);
    EXPECT_EQ(cli->Stderr().find(PortLine()), 0U) << cli->Stderr();
    EXPECT_TRUE(std::regex_match(ErrorsBesidesPortLine(*cli), SuccessLine(10000))) << cli->Stderr();
    EXPECT_EQ(FileContents(Received()), FileContents(image));
}

TEST_F(CliDownload, DevicePathWorksAsPort) {
    const fs::path image = MakeImage(4097);
    const std::string device = StartLoader();
    auto cli = StartCli({"--port", device, image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stdout() << cli->Stderr();
    EXPECT_EQ(FileContents(Received()), FileContents(image));
}

struct FailureCase {
    const char* name;
    std::vector<std::string> loaderArgs;
    std::size_t imageSize;
    int exitStatus;
    const char* lastStatus;  // last line on standard output
    const char* messageBox;  // standard error, empty for none
    const char* cause;       // the line on standard error after it, as a pattern; empty for none
};

TEST_F(CliDownload, EachOutcomeHasItsStatusTextAndExitStatus) {
    const FailureCase cases[] = {
        {"loader answers E X", {"--wrong-answer"}, 100, 4, "Hand shack fail !", "",
         "pelmora-cli: COM7: handshake: 151 wake-up bytes at 115200 baud answered with 45 58 45 58 .* never \"EL\""},
        {"readiness replies corrupt", {"--bad-crc"}, 100, 9, "Receive failed!", "",
         "pelmora-cli: COM7: size frame: the reply for 0x02 has a bad CRC: 02 00 00 00 01 02 [0-9A-F ]+"},
        {"chunk answered E X four times", {"--ack-ex", "4"}, 100, 9, "Receive failed!", "",
         "pelmora-cli: COM7: chunk 1 of 1: a reply without 'L': 02 00 00 00 01 58 [0-9A-F ]+, sent 4 times"},
        {"chunk answered E X three times", {"--ack-ex", "3"}, 100, 0, "APP DownLoad Success !", "", ""},
        {"device unplugged mid-transfer",
         {"--disconnect-after", "3000"},
         20000,
         10,
         "Receive timeout!",
         "Failed to receive data!\n",
         "pelmora-cli: COM7: chunk [12] of 5: the device has gone \\(.+\\): was the adapter unplugged\\?"},
    };
    for (const FailureCase& c : cases) {
        // -q: the final text alone on standard output, the message boxes alone on standard error.
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? " -q" : ""));
            const fs::path image = MakeImage(c.imageSize);
            StartLoader(c.loaderArgs);
            std::vector<std::string> args{"--port", "COM7", image.string()};
            if (quiet) {
                args.insert(args.begin(), "-q");
            }
            auto cli = StartCli(args);
            EXPECT_EQ(cli->Wait(30000), c.exitStatus) << cli->Stdout() << cli->Stderr();
            const std::vector<std::string> lines = Lines(cli->Stdout());
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.lastStatus);
            // The cause comes last, after any message box, with -q too.
            std::string errors = quiet ? cli->Stderr() : ErrorsBesidesPortLine(*cli);
            if (quiet) {
                EXPECT_EQ(lines.size(), 1U) << cli->Stdout();
            }
            ASSERT_TRUE(errors.starts_with(c.messageBox)) << errors;
            errors.erase(0, std::string(c.messageBox).size());
            if (c.exitStatus == 0 && !quiet) {
                EXPECT_TRUE(std::regex_match(errors, SuccessLine(c.imageSize))) << errors;
            } else if (*c.cause == '\0') {
                EXPECT_EQ(errors, "");
            } else {
                EXPECT_TRUE(std::regex_match(errors, std::regex(std::string(c.cause) + "\n"))) << errors;
            }
            loader_.reset();
        }
    }
}

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

struct BadImageCase {
    const char* name;
    std::function<fs::path(const TempDir&)> make;
    int exitStatus;
    const char* message;
    const char* reason;
};

// The image is checked first, so a bad one never wakes the device.
TEST_F(CliDownload, BadImageEndsBeforeAnyByteReachesTheDevice) {
    const BadImageCase cases[] = {
        {"missing", [](const TempDir& d) { return d.Path() / "missing.bin"; }, 6, "Can't open file!",
         "No such file or directory"},
        {"folder", [](const TempDir& d) { return d.Path() / "ports"; }, 6, "Can't open file!", "a folder"},
        {"empty", [](const TempDir& d) { return d.WriteFile("empty.bin", {}); }, 7, "File size error!",
         "the file is empty"},
        {"16 MiB", [](const TempDir& d) { return d.SparseFile("big.bin", 16U << 20); }, 7, "File size error!",
         "16777216 bytes; the device takes at most 16777215"},
        {"HEX with a bad checksum",
         [](const TempDir& d) {
             return d.WriteFile("bad.hex", Text(":0400000001020304F2\n:0400040001020304EF\n:00000001FF\n"));
         },
         6, "Can't open file!", "Intel HEX: line 2: bad checksum 0xEF (the record needs 0xEE)"},
        {"S-record cut short",
         [](const TempDir& d) { return d.WriteFile("cut.srec", Text("S00600004844521B\nS107000001020304EE\n")); }, 6,
         "Can't open file!", "S-record: no termination record"},
        {"HEX spanning 16 MiB",
         [](const TempDir& d) {
             return d.WriteFile("wide.hex", Text(":0400000001020304F2\n:020000040100F9\n:0100000001FE\n:00000001FF\n"));
         },
         7, "File size error!", "Intel HEX: the data spans 0x00000000\u20130x01000000, 16777217 bytes"},
        {"ELF cut short", [](const TempDir& d) { return d.WriteFile("cut.elf", Text("\177ELF\x01\x01\x01")); }, 6,
         "Can't open file!", "ELF: the ELF header is cut short"},
    };
    for (const BadImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartLoader({"--trace"});
        const fs::path image = c.make(dir_);
        auto cli = StartCli({"--port", "COM7", image.string()});
        EXPECT_EQ(cli->Wait(5000), c.exitStatus);
        EXPECT_EQ(cli->Stdout(), "");
        const std::vector<std::string> errors = Lines(cli->Stderr());
        ASSERT_EQ(errors.size(), 2U) << cli->Stderr();
        EXPECT_EQ(errors[0].find("pelmora-cli: " + image.string() + ": " + c.reason), 0U) << errors[0];
        EXPECT_EQ(errors[1], c.message);
        loaderLog_ = loader_->Process().Stderr();
        EXPECT_TRUE(DeviceGotNothing()) << loaderLog_;
    }
}

struct OpenFailureCase {
    const char* name;
    std::function<std::string()> port;
    std::string cause;
};

// The command name the kernel shows for a process: at most 15 characters.
std::string CommandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    std::getline(in, command);
    return command;
}

// After "Open serial port fail!", the device tried and the reason in words.
TEST_F(CliDownload, OpenFailureSaysWhichDeviceAndWhy) {
    const fs::path image = MakeImage(10);
    const std::string device = StartLoader();
    // A link whose device is gone, as a dead emulator leaves it.
    fs::create_symlink("/dev/pts/999999", Ports() / "COM9");
    const OpenFailureCase cases[] = {
        {"COM link whose device is gone", [] { return std::string("COM9"); },
         "pelmora-cli: COM9: not present: the link " + (Ports() / "COM9").string() +
             " points to /dev/pts/999999, which is gone"},
        {"COM name with no link and no device", [] { return std::string("COM250"); },
         "pelmora-cli: COM250: no such device"},
        {"device path that does not exist", [] { return std::string("/dev/ttyUSB97"); },
         "pelmora-cli: /dev/ttyUSB97: no such device"},
        {"no serial port", [] { return std::string("/dev/null"); }, "pelmora-cli: /dev/null: not a serial port"},
    };
    for (const OpenFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto cli = StartCli({"--port", c.port(), image.string()});
        EXPECT_EQ(cli->Wait(5000), 3);
        EXPECT_EQ(Lines(cli->Stdout()), std::vector<std::string>{"Open serial port fail!"});
        EXPECT_EQ(cli->Stderr(), c.cause + "\n");
    }
    loaderLog_ = loader_->Process().Stderr();
    EXPECT_TRUE(DeviceGotNothing()) << loaderLog_;
}

// A port that another program holds is never shared with it: the one that
// locks it as this program does, and a terminal program that takes no lock
// (here a shell's `sleep` with the port as its input). Both are named.
TEST_F(CliDownload, PortHeldByAnotherProgramIsNamed) {
    const fs::path image = MakeImage(10);
    const std::string device = StartLoader();
    {
        const int holder = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        auto cli = StartCli({"--port", "COM7", image.string()});
        EXPECT_EQ(cli->Wait(5000), 3);
        EXPECT_EQ(Lines(cli->Stdout()), std::vector<std::string>{"Open serial port fail!"});
        EXPECT_NE(cli->Stderr().find("\npelmora-cli: " + device + ": in use by another program: pid " +
                                     std::to_string(::getpid()) + " (" + CommandOf(::getpid()) + ")\n"),
                  std::string::npos)
            << cli->Stderr();
        ::close(holder);
    }
    {
        ChildProcess terminal({"/bin/sh", "-c", "exec sleep 30 <\"$0\"", device});
        for (int i = 0; i < 500 && CommandOf(terminal.Pid()) != "sleep"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto cli = StartCli({"--port", "COM7", image.string()});
        EXPECT_EQ(cli->Wait(5000), 3);
        EXPECT_EQ(Lines(cli->Stdout()), std::vector<std::string>{"Open serial port fail!"});
        EXPECT_NE(cli->Stderr().find("\npelmora-cli: " + device + ": in use by another program: pid " +
                                     std::to_string(terminal.Pid()) + " (sleep)\n"),
                  std::string::npos)
            << cli->Stderr();
        terminal.Signal(SIGKILL);
        terminal.Wait(5000);
    }
    loaderLog_ = loader_->Process().Stderr();
    EXPECT_TRUE(DeviceGotNothing()) << loaderLog_;
}

struct PermissionCase {
    const char* name;
    const char* group;
    fs::perms perms;
    bool hint;
};

// Root opens any device, so the refusal is seen by an ordinary user. The way
// into the dialout group is shown only for a device of that group.
TEST_F(CliDownload, PermissionDeniedNamesTheGroup) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv is needed to run as another user";
    }
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path image = MakeImage(10);
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string device = StartLoader();
    const PermissionCase cases[] = {
        {"RootOnly", "root", fs::perms::owner_read | fs::perms::owner_write, false},
        {"DialoutGroup", "dialout", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::group_write, true},
    };
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const group* owner = ::getgrnam(c.group);
        if (owner == nullptr) {
            continue;
        }
        ASSERT_EQ(::chown(device.c_str(), 0, owner->gr_gid), 0);
        fs::permissions(device, c.perms);
        ChildProcess cli({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PELMORA_CLI,
                          "--port", device, image.string()});
        EXPECT_EQ(cli.Wait(5000), 3) << cli.Stderr();
        EXPECT_EQ(Lines(cli.Stdout()), std::vector<std::string>{"Open serial port fail!"});
        EXPECT_EQ(Lines(cli.Stderr()).at(0).find("pelmora-cli: " + device + ": permission denied: owner 'root', group '" +
                                                 c.group + "'"),
                  0U)
            << cli.Stderr();
        EXPECT_EQ(cli.Stderr().find("'dialout' group") != std::string::npos, c.hint) << cli.Stderr();
    }
}

TEST_F(CliDownload, ListPortsShowsTheLinksInThePortFolder) {
    const std::string device = StartLoader();
    fs::create_symlink("/dev/pts/999999", Ports() / "COM9");
    auto plain = StartCli({"--list-ports"});
    ASSERT_EQ(plain->Wait(5000), 0) << plain->Stderr();
    const std::vector<std::string> lines = Lines(plain->Stdout());
    const std::string com7 = "COM7 " + device + " about=\"linked in " + Ports().string() + "\" all=yes";
    EXPECT_NE(std::find(lines.begin(), lines.end(), com7), lines.end()) << plain->Stdout();
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("COM9 ")) << "a link to a missing device is not a port: " << line;
    }

    auto json = StartCli({"-l", "--json"});
    ASSERT_EQ(json->Wait(5000), 0);
    bool found = false;
    for (const nlohmann::json& port : JsonLines(json->Stdout())) {
        EXPECT_EQ(port["event"], "port");
        if (port["port"] == "COM7") {
            found = true;
            EXPECT_EQ(port["device"], device);
            EXPECT_EQ(port["usb"], "");
            EXPECT_EQ(port["all"], true);
        }
    }
    EXPECT_TRUE(found) << json->Stdout();
}

TEST_F(CliDownload, JsonLinesOfASuccess) {
    const std::vector<std::uint8_t> hello{'H', 'E', 'L', 'L', 'O'};
    const fs::path image = dir_.WriteFile("hello.bin", hello);
    const std::string device = StartLoader();
    auto cli = StartCli({"--json", "-p", "COM7", image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stderr();
    const std::vector<nlohmann::json> events = JsonLines(cli->Stdout());
    ASSERT_GE(events.size(), 3U) << cli->Stdout();

    const nlohmann::json& start = events.front();
    EXPECT_EQ(start["event"], "start");
    EXPECT_EQ(start["port"], "COM7");
    EXPECT_EQ(start["device"], device);
    EXPECT_EQ(start["baud"], 115200);
    EXPECT_EQ(start["image"], image.string());
    EXPECT_EQ(start["size"], 5);
    EXPECT_EQ(start["sha256"], "3733cd977ff8eb18b987357e22ced99f46097f31ecb239e878ae63760e83e4d5");
    EXPECT_EQ(start["format"], "binary");
    EXPECT_FALSE(start.contains("base"));

    std::vector<std::string> statuses;
    std::vector<int> progress;
    for (const nlohmann::json& event : events) {
        if (event["event"] == "status") {
            statuses.push_back(event["text"]);
        } else if (event["event"] == "progress") {
            EXPECT_EQ(event["total"], 5);
            progress.push_back(event["bytes"]);
        }
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"connecting...", "Hand shack success !", "Application...0%",
                                                  "APP DownLoad Success !"}));
    EXPECT_EQ(progress, (std::vector<int>{0, 5}));

    const nlohmann::json& end = events.back();
    EXPECT_EQ(end["event"], "end");
    EXPECT_EQ(end["outcome"], "success");
    EXPECT_EQ(end["text"], "APP DownLoad Success !");
    EXPECT_EQ(end["exit"], 0);
    EXPECT_EQ(end["bytes"], 5);
    EXPECT_GT(end["seconds"].get<double>(), 0.0);
}

// Both directions, stamped, on standard error; standard output keeps only the status texts.
TEST_F(CliDownload, TraceShowsBothDirections) {
    const std::vector<std::uint8_t> hello{'H', 'E', 'L', 'L', 'O'};
    const fs::path image = dir_.WriteFile("hello.bin", hello);
    StartLoader();
    auto cli = StartCli({"-v", "-p", "COM7", image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stderr();
    EXPECT_EQ(Lines(cli->Stdout()).back(), "APP DownLoad Success !");
    // Each direction's bytes in order, however the reads and writes split them.
    std::string sent;
    std::string received;
    for (const std::string& line : Lines(cli->Stderr())) {
        // "  0.012034 > 5A": seconds, direction, bytes.
        const std::size_t mark = line.find_first_of("<>");
        if (mark == std::string::npos || mark < 2 || line[mark - 1] != ' ' || std::isdigit(line[mark - 2]) == 0) {
            continue;
        }
        (line[mark] == '>' ? sent : received) += line.substr(mark + 1);
    }
    EXPECT_TRUE(sent.starts_with(" 5A 02 B2 00 00 03 00 00 05 59 EE 02 B2 02 00 0A 00 00 00 00 00 48 45 4C 4C 4F"))
        << cli->Stderr();
    EXPECT_TRUE(received.starts_with(" 45 4C 02 00 00 00 01 02")) << cli->Stderr();
}

TEST_F(CliDownload, JsonLinesOfAFailure) {
    const fs::path image = MakeImage(100);
    StartLoader({"--wrong-answer"});
    auto cli = StartCli({"--json", "--port=COM7", image.string()});
    ASSERT_EQ(cli->Wait(20000), 4) << cli->Stderr();
    const std::vector<nlohmann::json> events = JsonLines(cli->Stdout());
    ASSERT_EQ(events.size(), 4U) << cli->Stdout();
    EXPECT_EQ(events[0]["event"], "start");
    EXPECT_EQ(events[1]["text"], "connecting...");
    EXPECT_EQ(events[2]["text"], "Hand shack fail !");
    EXPECT_EQ(events[3],
              nlohmann::json::parse(R"({"event":"end","outcome":"handshake_failed","text":"Hand shack fail !",)"
                                    R"("exit":4,"bytes":0,"seconds":)" +
                                    events[3]["seconds"].dump() + R"(,"reason":)" + events[3]["reason"].dump() +
                                    "}"));
    EXPECT_TRUE(events[3]["reason"].get<std::string>().starts_with(
        "handshake: 151 wake-up bytes at 115200 baud answered with 45 58 45 58"))
        << events[3]["reason"];
}

TEST_F(CliDownload, WaitTakesADeviceThatAppearsLate) {
    const fs::path image = MakeImage(5000);
    auto cli = StartCli({"--wait", "20", "-p", "COM7", image.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    StartLoader();
    ASSERT_EQ(cli->Wait(30000), 0) << cli->Stdout() << cli->Stderr();
    EXPECT_EQ(Lines(cli->Stdout()),
              (std::vector<std::string>{"connecting...", "Hand shack success !", "Application...0%",
                                        "Application...81%", "APP DownLoad Success !"}));
    EXPECT_NE(cli->Stderr().find(PortLine()), std::string::npos) << cli->Stderr();
    EXPECT_EQ(FileContents(Received()), FileContents(image));
}

// A device that is there but answers only later: the handshake is repeated.
TEST_F(CliDownload, WaitRepeatsTheHandshakeUntilTheDeviceAnswers) {
    const fs::path image = MakeImage(100);
    StartLoader({"--no-answer"});
    auto cli = StartCli({"--wait", "30", "-p", "COM7", image.string()});
    // One whole handshake of 151 attempts goes unanswered, then a device that answers takes the port's place.
    std::this_thread::sleep_for(std::chrono::milliseconds(9000));
    loader_.reset();
    StartLoader();
    ASSERT_EQ(cli->Wait(30000), 0) << cli->Stdout() << cli->Stderr();
    const std::vector<std::string> lines = Lines(cli->Stdout());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Hand shack fail !"), 0) << cli->Stdout();
    EXPECT_EQ(lines.back(), "APP DownLoad Success !");
    EXPECT_EQ(FileContents(Received()), FileContents(image));
}

TEST_F(CliDownload, WaitEndsWithTheLastFailureWhenNothingTurnsUp) {
    const fs::path image = MakeImage(100);
    const auto started = std::chrono::steady_clock::now();
    auto cli = StartCli({"-w", "1", "-p", "COM7", image.string()});
    EXPECT_EQ(cli->Wait(10000), 3);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(Lines(cli->Stdout()), std::vector<std::string>{"Open serial port fail!"});
    EXPECT_NE(cli->Stderr().find("pelmora-cli: COM7: no such device\n"), std::string::npos) << cli->Stderr();
}

TEST_F(CliDownload, CtrlCWhileWaitingStopsAtOnce) {
    const fs::path image = MakeImage(100);
    auto cli = StartCli({"-w", "60", "-p", "COM7", image.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(5000), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(Lines(cli->Stdout()), std::vector<std::string>{"User Stop!"});
}

TEST_F(CliDownload, InterruptTerminateAndHangUpStopTheTransferAndReleaseThePort) {
    const fs::path image = MakeImage(64 * 1024);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        const std::string device = StartLoader({"--baud", "9600"});
        auto cli = StartCli({"--port", "COM7", image.string()});
        // Wait until chunks are flowing, then stop.
        for (int i = 0; i < 1000 && cli->Stdout().find("Application...") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cli->Signal(signo);
        EXPECT_EQ(cli->Wait(5000), 5) << cli->Stdout();
        EXPECT_EQ(Lines(cli->Stdout()).back(), "User Stop!");

        // Closed means another program can take the port at once.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
        loader_.reset();
    }
}

// --log with one port: one record per download, appended to what is there.
TEST_F(CliDownload, LogAppendsOneRecordPerDownload) {
    const std::vector<std::uint8_t> hello{'H', 'E', 'L', 'L', 'O'};
    const fs::path image = dir_.WriteFile("hello.bin", hello);
    const fs::path log = dir_.Path() / "production.jsonl";
    const std::string earlier = "{\"an\":\"earlier record\"}\n";
    dir_.WriteFile("production.jsonl", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
    const std::string device = StartLoader();
    auto cli = StartCli({"--log", log.string(), "-p", "COM7", image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stderr();
    loader_.reset();
    StartLoader({"--wrong-answer"});
    auto failing = StartCli({"--log=" + log.string(), "-p", "COM7", image.string()});
    ASSERT_EQ(failing->Wait(20000), 4) << failing->Stderr();

    const std::vector<std::string> lines = Lines(FileContents(log));
    ASSERT_EQ(lines.size(), 3U) << FileContents(log);
    EXPECT_EQ(lines[0] + "\n", earlier);
    const nlohmann::json first = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(first["port"], "COM7");
    EXPECT_EQ(first["device"], device);
    EXPECT_EQ(first["image"], image.string());
    EXPECT_EQ(first["size"], 5);
    EXPECT_EQ(first["sha256"], "3733cd977ff8eb18b987357e22ced99f46097f31ecb239e878ae63760e83e4d5");
    EXPECT_EQ(first["outcome"], "success");
    EXPECT_EQ(first["exit"], 0);
    EXPECT_GT(first["seconds"].get<double>(), 0.0);
    EXPECT_EQ(first["run_id"].get<std::string>().size(), 32U);
    EXPECT_EQ(first["seq"], 1);
    EXPECT_EQ(first["version"], "1.0.0.1");
    EXPECT_EQ(first["baud"], 115200);
    EXPECT_EQ(first["reason"], "");
    EXPECT_EQ(first["bytes"], 5);
    EXPECT_EQ(first["attempt"], 1);
    EXPECT_GT(first["transfer_seconds"].get<double>(), 0.0);
    EXPECT_GE(first["job_seconds"].get<double>(), first["transfer_seconds"].get<double>());
    EXPECT_LE(first["started"].get<std::string>(), first["time"].get<std::string>());
    const nlohmann::json second = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(second["outcome"], "handshake_failed");
    EXPECT_EQ(second["exit"], 4);
    // Another command, another run; a failure before the first chunk has its real duration and no transfer.
    EXPECT_NE(second["run_id"], first["run_id"]);
    EXPECT_EQ(second["seq"], 1);
    EXPECT_EQ(second["bytes"], 0);
    EXPECT_EQ(second["transfer_seconds"], 0.0);
    EXPECT_GT(second["job_seconds"].get<double>(), 0.0);
    EXPECT_NEAR(second["job_seconds"].get<double>(), second["seconds"].get<double>(), 0.01);
}

// A record that cannot be kept stops the command before any device is woken.
TEST_F(CliDownload, UnwritableLogStopsBeforeTheDevice) {
    const fs::path image = MakeImage(100);
    StartLoader({"--trace"});
    const fs::path folder = dir_.Path() / "ports";
    auto cli = StartCli({"--log", folder.string(), "-p", "COM7", image.string()});
    EXPECT_EQ(cli->Wait(5000), 2);
    EXPECT_EQ(cli->Stdout(), "");
    EXPECT_EQ(cli->Stderr().find("pelmora-cli: " + folder.string() + ": "), 0U) << cli->Stderr();
    loaderLog_ = loader_->Process().Stderr();
    EXPECT_TRUE(DeviceGotNothing()) << loaderLog_;
}

// HEX, S-records and ELF are recognised by their content and sent as
// objcopy -O binary makes them; standard error says so, and after a success
// how many bytes went how fast. The converted copy is gone afterwards.
TEST_F(CliDownload, ImageFormatsReachTheDeviceAsObjcopyMakesThem) {
    const fs::path binary = dir_.WriteFile("firmware.bin", VariedBytes(10000));
    const struct {
        const char* name;
        const char* objcopy;
        const char* format;
        const char* title;
    } cases[] = {
        {"firmware.hex", "-O ihex", "ihex", "Intel HEX"},
        {"firmware.srec", "-O srec", "srec", "S-record"},
        {"firmware.elf", "-O elf32-little", "elf", "ELF"},
        // Only the content counts: HEX named .bin is HEX.
        {"hex-named.bin", "-O ihex", "ihex", "Intel HEX"},
    };
    const fs::path tmp = dir_.Path() / "tmp";
    fs::create_directories(tmp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = dir_.Path() / c.name;
        ASSERT_EQ(std::system(("objcopy -I binary " + std::string(c.objcopy) + " --change-addresses 0x08008000 " +
                               binary.string() + " " + image.string())
                                  .c_str()),
                  0);
        fs::remove(Received());
        StartLoader();
        auto cli = std::make_unique<ChildProcess>(
            std::vector<std::string>{PELMORA_CLI, "--json", "--port", "COM7", image.string()},
            std::vector<std::string>{"PELMORA_PORTS=" + Ports().string(), "TMPDIR=" + tmp.string()});
        ASSERT_EQ(cli->Wait(20000), 0) << cli->Stdout() << cli->Stderr();
        EXPECT_EQ(FileContents(Received()), FileContents(binary));

        // What the image is, before the port is even looked at.
        const std::vector<std::string> errors = Lines(cli->Stderr());
        ASSERT_EQ(errors.size(), 3U) << cli->Stderr();
        EXPECT_EQ(errors[0], image.string() + ": " + c.title + ", 0x08008000\u20130x0800A70F, 10000 bytes");
        EXPECT_EQ(errors[1] + "\n", PortLine());
        EXPECT_TRUE(std::regex_match(errors[2], SuccessLine(10000))) << errors[2];

        const nlohmann::json start = JsonLines(cli->Stdout()).front();
        EXPECT_EQ(start["image"], image.string());
        EXPECT_EQ(start["format"], c.format);
        EXPECT_EQ(start["base"], 0x08008000);
        EXPECT_EQ(start["size"], 10000);
        EXPECT_TRUE(fs::is_empty(tmp)) << "the converted copy is left in " << tmp;
    }
}

// A binary that starts like a HEX record but holds bytes no text has is sent as it is.
TEST_F(CliDownload, BinaryThatStartsWithAColonIsSentAsItIs) {
    std::vector<std::uint8_t> bytes = Text(":00000001FF\n");
    const std::vector<std::uint8_t> rest = VariedBytes(3000);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    const fs::path image = dir_.WriteFile("colon.bin", bytes);
    StartLoader();
    auto cli = StartCli({"--port", "COM7", image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stderr();
    EXPECT_EQ(FileContents(Received()), FileContents(image));
    EXPECT_EQ(ErrorsBesidesPortLine(*cli).find(image.string()), std::string::npos) << cli->Stderr();
}

// A pseudo-terminal has no DTR to pulse: a clear cause and the open-failure
// status, and the device never sees a byte.
TEST_F(CliDownload, ResetOnAPortWithoutModemLinesFailsWithItsCause) {
    const fs::path image = MakeImage(100);
    const std::string device = StartLoader({"--trace"});
    auto cli = StartCli({"--reset=dtr", "--port", "COM7", image.string()});
    EXPECT_EQ(cli->Wait(10000), 3);
    EXPECT_EQ(Lines(cli->Stdout()), (std::vector<std::string>{"Open serial port fail!"}));
    EXPECT_NE(cli->Stderr().find("pelmora-cli: " + device + ": cannot pulse DTR for the reset: "), std::string::npos)
        << cli->Stderr();
    loaderLog_ = loader_->Process().Stderr();
    EXPECT_TRUE(DeviceGotNothing()) << loaderLog_;
}

}  // namespace
