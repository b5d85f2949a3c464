// Every way a download can go wrong, end to end: the real pelmora-cli with
// --json against the real pelmora-loader (or a pseudo-terminal the test
// drives itself where the loader cannot show the fault). Each row states the
// end event, the exit status, what the device kept, and that the port is
// free again once the command line has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "loader_device.h"
#include "stalling_device.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

enum class Port {
    kDevice,      // the virtual device, by its COM name
    kMissing,     // a COM name nothing stands behind
    kBusy,        // the virtual device, held by another program
    kUnreadable,  // the virtual device, opened by a user who may not
    kStalling,    // a pseudo-terminal that acknowledges ahead, then never reads again
};

enum class Image { kRegular, kMissing, kFolder, kEmpty, kTooBig, kUnreadable };

// What happens to the run once the trigger has been seen. A frozen device
// then keeps silent through the host's whole reply time-outs: the command
// line's clock is sped up for them (clock_warp.cpp).
enum class Act { kNothing, kStopCli, kKillDevice, kFreezeDevice };

// Where the trigger text shows up.
enum class Watch { kNone, kCliEvents, kCliTrace, kCliQuiet };

struct Row {
    const char* name;
    std::vector<std::string> loaderArgs;
    Port port;
    Image image;
    std::size_t imageSize;
    Act act;
    Watch watch;
    const char* trigger;  // with kCliQuiet: the events stop for this many ms
    int afterMs;          // from the trigger to the act
    // Expected:
    int exit;
    const char* outcome;
    const char* text;
    int bytes;              // acknowledged bytes in the end event; -1 where the pseudo-terminal decides
    const char* message;    // the message box, empty for none
    const char* cause;      // said on standard error, empty for nothing to check
    long received;          // bytes the device wrote to its file, -1 for no file
    bool deviceGone;        // the device took its port with it
    bool deviceSawLeaving;  // the loader says the host left mid-download
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1) {
        lines.push_back(text.substr(start, eol - start));
    }
    return lines;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    fs::path Ports() const { return dir_.Path() / "ports"; }
    fs::path Received() const { return dir_.Path() / "received.bin"; }

    fs::path MakeImage(const Row& row) const {
        switch (row.image) {
        case Image::kRegular: return dir_.WriteFile("image.bin", VariedBytes(row.imageSize));
        case Image::kMissing: return dir_.Path() / "missing.bin";
        case Image::kFolder: return Ports();
        case Image::kEmpty: return dir_.WriteFile("empty.bin", {});
        case Image::kTooBig: return dir_.SparseFile("big.bin", 16U << 20);
        case Image::kUnreadable: {
            const fs::path image = dir_.WriteFile("image.bin", VariedBytes(row.imageSize));
            fs::permissions(image, fs::perms::none);
            return image;
        }
        }
        return {};
    }

    // Waits up to 20 s for the trigger of the row.
    bool AwaitTrigger(const Row& row, const ChildProcess& cli) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::size_t lastSize = 0;
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            switch (row.watch) {
            case Watch::kNone: return true;
            case Watch::kCliEvents:
                if (cli.Stdout().find(row.trigger) != std::string::npos) {
                    return true;
                }
                break;
            case Watch::kCliTrace:
                if (cli.Stderr().find(row.trigger) != std::string::npos) {
                    return true;
                }
                break;
            case Watch::kCliQuiet: {
                const std::size_t size = cli.Stdout().size();
                const auto now = std::chrono::steady_clock::now();
                if (size != lastSize || size == 0) {
                    lastSize = size;
                    quietSince = now;
                } else if (now - quietSince >= std::chrono::milliseconds(std::stoi(row.trigger))) {
                    return true;
                }
                break;
            }
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    TempDir dir_;
};

// Another program may take the port exclusively at once.
bool PortIsFree(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

TEST_P(FaultMatrix, EndsExactlyAndLeavesThePortFree) {
    const Row& row = GetParam();
    const bool asNobody = row.port == Port::kUnreadable || row.image == Image::kUnreadable;
    if (asNobody) {
        // Root opens any file and any device, so the refusal needs an ordinary user.
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "setpriv is needed to run as another user";
        }
        fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    fs::create_directories(Ports());
    const fs::path image = MakeImage(row);
    if (asNobody && row.image == Image::kRegular) {
        fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }

    std::unique_ptr<LoaderDevice> loader;
    std::unique_ptr<StallingDevice> stalling;
    std::string device;
    std::string port = "COM7";
    if (row.port == Port::kStalling) {
        stalling = std::make_unique<StallingDevice>();
        device = stalling->Path();
        port = device;
    } else if (row.port != Port::kMissing) {
        std::vector<std::string> options = {"--trace"};
        options.insert(options.end(), row.loaderArgs.begin(), row.loaderArgs.end());
        loader = std::make_unique<LoaderDevice>(Ports(), 7, Received(), options);
        device = loader->Path();
        ASSERT_FALSE(device.empty()) << loader->Process().Stderr();
    }
    int holder = -1;
    if (row.port == Port::kBusy) {
        holder = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    if (row.port == Port::kUnreadable) {
        fs::permissions(device, fs::perms::owner_read | fs::perms::owner_write);
    }

    std::vector<std::string> argv = {PELMORA_CLI, "--json", "--trace", "--port", port, image.string()};
    if (asNobody) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    std::vector<std::string> env{"PELMORA_PORTS=" + Ports().string()};
    if (row.act == Act::kFreezeDevice) {
        // The warp is loaded ahead of the sanitizer's runtime, which would refuse that order.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back("LD_PRELOAD=" PELMORA_CLOCK_WARP);
        env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    }
    ChildProcess cli(argv, env);

    if (row.act != Act::kNothing) {
        ASSERT_TRUE(AwaitTrigger(row, cli)) << "never saw " << row.trigger << "\n" << cli.Stdout();
        std::this_thread::sleep_for(std::chrono::milliseconds(row.afterMs));
        switch (row.act) {
        case Act::kStopCli: cli.Signal(SIGINT); break;
        case Act::kKillDevice: loader->Process().Signal(SIGKILL); break;
        case Act::kFreezeDevice:
            loader->Process().Signal(SIGSTOP);
            cli.Signal(SIGUSR1);
            break;
        case Act::kNothing: break;
        }
    }
    const int exitStatus = cli.Wait(60000);
    if (row.act == Act::kFreezeDevice) {
        loader->Process().Signal(SIGCONT);
    }

    EXPECT_EQ(exitStatus, row.exit) << cli.Stdout() << cli.Stderr();
    const std::vector<std::string> lines = Lines(cli.Stdout());
    ASSERT_FALSE(lines.empty()) << cli.Stderr();
    const nlohmann::json end = nlohmann::json::parse(lines.back());
    EXPECT_EQ(end["event"], "end");
    EXPECT_EQ(end["outcome"], row.outcome);
    EXPECT_EQ(end["text"], row.text);
    EXPECT_EQ(end["exit"], row.exit);
    if (row.bytes >= 0) {
        EXPECT_EQ(end["bytes"], row.bytes);
    }
    if (row.port == Port::kStalling) {
        // The stop found the host inside a write the device never took.
        EXPECT_NE(cli.Stderr().find("> write failed\n"), std::string::npos) << cli.Stderr();
    }
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event["event"] == "message") {
            messages.push_back(event["text"]);
        }
    }
    EXPECT_EQ(messages, *row.message == '\0' ? std::vector<std::string>{} : std::vector<std::string>{row.message});
    EXPECT_NE(cli.Stderr().find(row.cause), std::string::npos) << cli.Stderr();
    // The end's reason says why in words; the command line said the same on standard error.
    ASSERT_TRUE(end["reason"].is_string()) << lines.back();
    const std::string reason = end["reason"];
    EXPECT_EQ(reason.empty(), row.exit == 0) << reason;
    // An open failure's reason is the port's own account, which its line words its own way.
    if (row.exit != 3) {
        EXPECT_NE(cli.Stderr().find(reason), std::string::npos) << reason << "\n" << cli.Stderr();
    }
    if (row.image == Image::kRegular && row.port != Port::kBusy && row.port != Port::kUnreadable &&
        row.port != Port::kMissing) {
        EXPECT_NE(reason.find(row.cause), std::string::npos) << reason;
    }

    if (holder >= 0) {
        ::close(holder);
    }
    const bool deviceAlive = !row.deviceGone && !device.empty();
    if (deviceAlive) {
        EXPECT_TRUE(PortIsFree(device)) << device;
    }
    if (loader) {
        std::string log;
        if (deviceAlive) {
            // The loader notices a host that leaves within its poll; give it that.
            std::this_thread::sleep_for(100ms);
            loader->Process().Signal(SIGINT);
            EXPECT_EQ(loader->Process().Wait(10000), 0) << loader->Process().Stderr();
            log = loader->Process().Stderr();
        }
        if (row.deviceSawLeaving) {
            EXPECT_NE(log.find("the host closed the device before the download was complete"), std::string::npos)
                << log;
        }
        std::error_code ec;
        const auto size = fs::file_size(Received(), ec);
        EXPECT_EQ(ec ? -1L : static_cast<long>(size), row.received);
        if (row.received == static_cast<long>(row.imageSize) && row.exit == 0) {
            EXPECT_TRUE(FileContents(Received()) == FileContents(image)) << "the device got other bytes";
        }
    }
}

// The first byte of a frame goes out on its own, so the trace shows the rest on the next line.
constexpr const char* kFirstChunk = "> B2 02";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, FaultMatrix,
    ::testing::Values(
        // name, loader options, port, image, size, act, watch, trigger, after ms,
        // exit, outcome, text, bytes, message, cause, received, device gone, device saw the host leave
        //
        // The loader's faults.
        Row{"Clean", {}, Port::kDevice, Image::kRegular, 10000, Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 10000, "", "", 10000, false, false},
        Row{"NoAnswer", {"--no-answer"}, Port::kDevice, Image::kRegular, 100, Act::kNothing, Watch::kNone, "", 0,
            4, "handshake_failed", "Hand shack fail !", 0, "", "handshake: no answer to 151 wake-up bytes at 115200 baud", -1, false, false},
        Row{"WrongAnswer", {"--wrong-answer"}, Port::kDevice, Image::kRegular, 100, Act::kNothing, Watch::kNone, "", 0,
            4, "handshake_failed", "Hand shack fail !", 0, "", "handshake: 151 wake-up bytes at 115200 baud answered with 45 58 45 58", -1, false, false},
        Row{"LateAnswerInsideTheWindow", {"--late-answer", "30"}, Port::kDevice, Image::kRegular, 5000,
            Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 5000, "", "", 5000, false, false},
        // The answer to the first 'Z' is taken in the second window; the second
        // answer then arrives among the readiness replies.
        Row{"LateAnswerPastTheWindow", {"--late-answer", "80"}, Port::kDevice, Image::kRegular, 5000,
            Act::kNothing, Watch::kNone, "", 0,
            9, "receive_failed", "Receive failed!", 0, "", "size frame: ", 0, false, true},
        Row{"BadCrc", {"--bad-crc"}, Port::kDevice, Image::kRegular, 100, Act::kNothing, Watch::kNone, "", 0,
            9, "receive_failed", "Receive failed!", 0, "", "size frame: the reply for 0x02 has a bad CRC: 02 00 00 00 01 02 ", 0, false, true},
        Row{"AckExThreeTimes", {"--ack-ex", "3"}, Port::kDevice, Image::kRegular, 100,
            Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 100, "", "", 100, false, false},
        Row{"AckExFourTimes", {"--ack-ex", "4"}, Port::kDevice, Image::kRegular, 100,
            Act::kNothing, Watch::kNone, "", 0,
            9, "receive_failed", "Receive failed!", 0, "", "chunk 1 of 1: a reply without 'L': 02 00 00 00 01 58 ", 0, false, true},
        Row{"SilentChunkOnce", {"--silent-chunks", "1"}, Port::kDevice, Image::kRegular, 100,
            Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 100, "", "", 100, false, false},
        Row{"FlashAndFinalDelays", {"--flash-delay", "150", "--final-delay", "300"}, Port::kDevice,
            Image::kRegular, 5000, Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 5000, "", "", 5000, false, false},
        Row{"OtherReplyCommand", {"--reply-command", "B202"}, Port::kDevice, Image::kRegular, 5000,
            Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 5000, "", "", 5000, false, false},
        Row{"SlowLine", {"--baud", "9600"}, Port::kDevice, Image::kRegular, 5000, Act::kNothing, Watch::kNone, "", 0,
            0, "success", "APP DownLoad Success !", 5000, "", "", 5000, false, false},
        Row{"Unplugged", {"--disconnect-after", "3000"}, Port::kDevice, Image::kRegular, 20000,
            Act::kNothing, Watch::kNone, "", 0,
            10, "receive_timeout", "Receive timeout!", 0, "Failed to receive data!", "the device has gone", 0, true, false},
        // Bad images: refused before the port is opened, so the device never hears of them.
        Row{"ImageMissing", {}, Port::kDevice, Image::kMissing, 0, Act::kNothing, Watch::kNone, "", 0,
            6, "cant_open_file", "Can't open file!", 0, "Can't open file!",
            "missing.bin: No such file or directory", -1, false, false},
        Row{"ImageIsAFolder", {}, Port::kDevice, Image::kFolder, 0, Act::kNothing, Watch::kNone, "", 0,
            6, "cant_open_file", "Can't open file!", 0, "Can't open file!", "ports: a folder", -1, false, false},
        Row{"ImageEmpty", {}, Port::kDevice, Image::kEmpty, 0, Act::kNothing, Watch::kNone, "", 0,
            7, "file_size", "File size error!", 0, "File size error!",
            "empty.bin: the file is empty", -1, false, false},
        Row{"Image16MiB", {}, Port::kDevice, Image::kTooBig, 0, Act::kNothing, Watch::kNone, "", 0,
            7, "file_size", "File size error!", 0, "File size error!",
            "big.bin: 16777216 bytes; the device takes at most 16777215", -1, false, false},
        Row{"ImageUnreadable", {}, Port::kDevice, Image::kUnreadable, 100, Act::kNothing, Watch::kNone, "", 0,
            6, "cant_open_file", "Can't open file!", 0, "Can't open file!",
            "image.bin: Permission denied", -1, false, false},
        // Ports.
        Row{"PortBusy", {}, Port::kBusy, Image::kRegular, 100, Act::kNothing, Watch::kNone, "", 0,
            3, "open_failed", "Open serial port fail!", 0, "", ": in use by another program", -1, false, false},
        Row{"PortMissing", {}, Port::kMissing, Image::kRegular, 100, Act::kNothing, Watch::kNone, "", 0,
            3, "open_failed", "Open serial port fail!", 0, "", "pelmora-cli: COM7: no such device", -1, false, false},
        Row{"PortUnreadable", {}, Port::kUnreadable, Image::kRegular, 100, Act::kNothing, Watch::kNone, "", 0,
            3, "open_failed", "Open serial port fail!", 0, "", ": permission denied", -1, false, false},
        // The device dies or hangs while its flash delay holds the first acknowledgement.
        Row{"DeviceKilled", {"--flash-delay", "500"}, Port::kDevice, Image::kRegular, 20000,
            Act::kKillDevice, Watch::kCliTrace, kFirstChunk, 50,
            10, "receive_timeout", "Receive timeout!", 0, "Failed to receive data!", "chunk 1 of 5: the device has gone", 4096, true, false},
        Row{"DeviceStopsReading", {"--flash-delay", "500"}, Port::kDevice, Image::kRegular, 20000,
            Act::kFreezeDevice, Watch::kCliTrace, kFirstChunk, 50,
            10, "receive_timeout", "Receive timeout!", 0, "", "chunk 1 of 5: no 'E' within 10 s, sent 4 times", 4096, false, true},
        // Stop in every stage.
        Row{"StopInHandshake", {"--no-answer"}, Port::kDevice, Image::kRegular, 100,
            Act::kStopCli, Watch::kCliEvents, "connecting...", 100,
            5, "stopped", "User Stop!", 0, "", "stopped by the user", -1, false, false},
        // At 1200 bit/s the size frame and the two replies take 216 ms on the line.
        Row{"StopInReadinessWait", {"--baud", "1200"}, Port::kDevice, Image::kRegular, 100,
            Act::kStopCli, Watch::kCliEvents, "Hand shack success !", 60,
            5, "stopped", "User Stop!", 0, "", "stopped by the user", 0, false, true},
        Row{"StopInChunkPause", {}, Port::kDevice, Image::kRegular, 10000,
            Act::kStopCli, Watch::kCliTrace, kFirstChunk, 40,
            5, "stopped", "User Stop!", 0, "", "stopped by the user", 4096, false, true},
        Row{"StopInAcknowledgementWait", {"--flash-delay", "3000"}, Port::kDevice, Image::kRegular, 10000,
            Act::kStopCli, Watch::kCliTrace, kFirstChunk, 400,
            5, "stopped", "User Stop!", 0, "", "stopped by the user", 4096, false, true},
        // Half a second without an event: the pseudo-terminal is full and a write waits.
        Row{"StopInBlockedWrite", {}, Port::kStalling, Image::kRegular, 512 * 1024,
            Act::kStopCli, Watch::kCliQuiet, "500", 0,
            5, "stopped", "User Stop!", -1, "", "stopped by the user", -1, false, false},
        Row{"StopInFinalWait", {"--no-final"}, Port::kDevice, Image::kRegular, 100,
            Act::kStopCli, Watch::kCliEvents, R"("bytes":100,"total":100)", 100,
            5, "stopped", "User Stop!", 100, "", "stopped by the user after 100 bytes acknowledged", 100, false, true}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
