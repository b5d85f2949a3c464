// pelmora-cli against the virtual device, both as real processes on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
};

TEST_F(CliDownload, ImageReachesTheDeviceByteForByteThroughItsComName) {
    const fs::path image = MakeImage(10000);
    StartLoader();
    auto cli = StartCli({"--port", "COM7", "--baud", "115200", image.string()});
    ASSERT_EQ(cli->Wait(20000), 0) << cli->Stdout() << cli->Stderr();

    const std::vector<std::string> expected = {"connecting...",     "Hand shack success !", "Application...0%",
                                               "Application...40%", "Application...81%",    "APP DownLoad Success !"};
    EXPECT_EQ(Lines(cli->Stdout()), expected);
    EXPECT_EQ(cli->Stderr(), "");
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
};

TEST_F(CliDownload, EachOutcomeHasItsStatusTextAndExitStatus) {
    const FailureCase cases[] = {
        {"loader answers E X", {"--wrong-answer"}, 100, 4, "Hand shack fail !", ""},
        {"empty image", {}, 0, 7, "Hand shack success !", "File size error!\n"},
        {"readiness replies corrupt", {"--bad-crc"}, 100, 9, "Receive failed!", ""},
        {"chunk answered E X four times", {"--ack-ex", "4"}, 100, 9, "Receive failed!", ""},
        {"chunk answered E X three times", {"--ack-ex", "3"}, 100, 0, "APP DownLoad Success !", ""},
        {"device unplugged mid-transfer",
         {"--disconnect-after", "3000"},
         20000,
         10,
         "Receive timeout!",
         "Failed to receive data!\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = MakeImage(c.imageSize);
        StartLoader(c.loaderArgs);
        auto cli = StartCli({"--port", "COM7", image.string()});
        EXPECT_EQ(cli->Wait(30000), c.exitStatus) << cli->Stdout() << cli->Stderr();
        const std::vector<std::string> lines = Lines(cli->Stdout());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.lastStatus);
        EXPECT_EQ(cli->Stderr(), c.messageBox);
        loader_.reset();
    }
}

TEST_F(CliDownload, FileAndPortErrorsNeedNoDevice) {
    const fs::path image = MakeImage(10);
    auto noPort = StartCli({"--port", "COM9", image.string()});
    EXPECT_EQ(noPort->Wait(5000), 3);
    EXPECT_EQ(Lines(noPort->Stdout()), std::vector<std::string>{"Open serial port fail!"});

    StartLoader();
    auto noFile = StartCli({"--port", "COM7", (dir_.Path() / "missing.bin").string()});
    EXPECT_EQ(noFile->Wait(5000), 6);
    EXPECT_EQ(noFile->Stderr(), "Can't open file!\n");
    EXPECT_EQ(Lines(noFile->Stdout()).back(), "Hand shack success !");

    auto badArgs = StartCli({"--baud", "fast", image.string()});
    EXPECT_EQ(badArgs->Wait(5000), 2);
    EXPECT_NE(badArgs->Stderr().find("Usage: pelmora-cli"), std::string::npos);
}

TEST_F(CliDownload, InterruptStopsTheTransferAndReleasesThePort) {
    const fs::path image = MakeImage(64 * 1024);
    const std::string device = StartLoader({"--baud", "9600"});
    auto cli = StartCli({"--port", "COM7", image.string()});
    // Wait until chunks are flowing, then press Ctrl-C.
    for (int i = 0; i < 1000 && cli->Stdout().find("Application...") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(5000), 5) << cli->Stdout();
    EXPECT_EQ(Lines(cli->Stdout()).back(), "User Stop!");

    // Closed means another program can take the port at once.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(CliDownload, BusyPortIsRefused) {
    const fs::path image = MakeImage(10);
    const std::string device = StartLoader();
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto cli = StartCli({"--port", "COM7", image.string()});
    EXPECT_EQ(cli->Wait(5000), 3);
    EXPECT_EQ(Lines(cli->Stdout()), std::vector<std::string>{"Open serial port fail!"});
    ::close(fd);
}

}  // namespace
