// pelmora-cli against the emulated micro:bit: Pelmora's loader on QEMU's
// nRF51, whose UART and flash controller Pelmora did not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "emulated_board.h"
#include "file_bytes.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kAppStart = 0x8000;
constexpr std::uint32_t kAppRegion = 0x40000 - kAppStart;
constexpr std::uint32_t kFlashSize = 0x40000;
constexpr std::uint32_t kPage = 1024;
const std::string kBanner = "Pelmora demo application: running from 0x00008000\r\n";

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::vector<std::uint8_t> Demo() {
    const std::string bytes = FileContents(PELMORA_FIRMWARE_DIR "/pelmora-demo-microbit.bin");
    return {bytes.begin(), bytes.end()};
}

class BoardDownload : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Ports());
        board_ = std::make_unique<EmulatedBoard>(Ports(), 9, dir_.Path());
        ASSERT_FALSE(board_->Pty().empty()) << board_->Log();
    }

    fs::path Ports() const { return dir_.Path() / "ports"; }

    std::unique_ptr<ChildProcess> StartCli(const std::vector<std::uint8_t>& image, std::vector<std::string> options) {
        const fs::path file = dir_.WriteFile("image" + std::to_string(++images_) + ".bin", image);
        options.insert(options.begin(), PELMORA_CLI);
        options.insert(options.end(), {"-p", "COM9", file.string()});
        return std::make_unique<ChildProcess>(options, std::vector<std::string>{"PELMORA_PORTS=" + Ports().string()});
    }

    // A board that runs an application answers no host: the user starts the
    // host, then presses reset, as board.sh's reset does.
    void ResetWhileTheHostCalls() const {
        ChildProcess reset({PELMORA_BOARD_SCRIPT, "reset", "--monitor", board_->MonitorPath().string()});
        EXPECT_EQ(reset.Wait(20000), 0) << reset.Stderr();
    }

    // Runs a download to its end; the status lines, and the exit status in
    // *exitStatus. Standard error beside the port's line goes to cause_.
    std::string Download(const std::vector<std::uint8_t>& image, int* exitStatus = nullptr, bool reset = false) {
        std::unique_ptr<ChildProcess> cli = StartCli(image, {});
        if (reset) {
            ResetWhileTheHostCalls();
        }
        const int status = cli->Wait(60000);
        if (exitStatus != nullptr) {
            *exitStatus = status;
        }
        // The port in use; after a success, how many bytes went how fast.
        const std::string portLine = "COM9 is " + board_->Pty() + " (linked in " + Ports().string() + ")\n";
        cause_ = cli->Stderr();
        EXPECT_TRUE(cause_.starts_with(portLine)) << cause_;
        cause_.erase(0, std::min(portLine.size(), cause_.size()));
        if (status == 0) {
            const std::regex success("pelmora-cli: COM9: " + std::to_string(image.size()) +
                                     R"( bytes in \d+\.\d s \(\d+\.\d KiB/s\)\n)");
            EXPECT_TRUE(std::regex_match(cause_, success)) << cause_;
            cause_.clear();
        }
        return cli->Stdout();
    }

    void LoadDemo(bool reset = false) {
        int status = -1;
        const std::string out = Download(Demo(), &status, reset);
        ASSERT_EQ(status, 0) << out << board_->Log();
        ASSERT_NE(out.find("APP DownLoad Success !\n"), std::string::npos) << out;
    }

    // The board runs the loader after a reset with nobody calling, past its
    // window: no banner and the CPU below the application.
    void ExpectLoaderAfterQuietReset() {
        const std::string line = board_->ResetAndReadLine(kBanner, 3000);
        EXPECT_EQ(line.find(kBanner), std::string::npos) << line;
        EXPECT_LT(board_->ProgramCounter(), kAppStart);
    }

    // After a reset with nobody calling, the application starts: its banner.
    void ExpectBannerAfterQuietReset() {
        const std::string line = board_->ResetAndReadLine(kBanner, 8000);
        EXPECT_NE(line.find(kBanner), std::string::npos)
            << "read: " << line << "; the CPU at " << std::hex << board_->ProgramCounter();
    }

    TempDir dir_;
    std::unique_ptr<EmulatedBoard> board_;
    int images_ = 0;
    std::string cause_;
};

TEST_F(BoardDownload, TheDemoLoadsAndItsBannerAppearsOnTheLine) {
    int status = -1;
    const std::string out = Download(Demo(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.substr(0, out.find("Application...")), "connecting...\nHand shack success !\n") << out;
    EXPECT_TRUE(out.ends_with("APP DownLoad Success !\n")) << out;
    // The loader started it at once; QEMU passes its output on once it has seen the test's open.
    EXPECT_NE(board_->ReadLine(kBanner, 8000).find(kBanner), std::string::npos);
    EXPECT_GE(board_->ProgramCounter(), kAppStart);

    // A reset with nobody calling: the loader's window passes and the demo starts again.
    ExpectBannerAfterQuietReset();
}

// An odd size: the last word is partly the image's, the rest of it and of
// its page stay erased. Random bytes are no program: the loader keeps the
// board rather than jump into them.
TEST_F(BoardDownload, TheFlashHoldsAnOddSizedImageByteForByte) {
    const std::vector<std::uint8_t> image = RandomBytes(2 * 4096 + 1809, 16);
    int status = -1;
    const std::string out = Download(image, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(out.ends_with("APP DownLoad Success !\n")) << out;

    const std::uint32_t pages = (static_cast<std::uint32_t>(image.size()) + kPage - 1) / kPage;
    const std::vector<std::uint8_t> flash = board_->Flash(kAppStart, pages * kPage);
    ASSERT_EQ(flash.size(), pages * kPage);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "the flash differs from the image";
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                            [](std::uint8_t b) { return b == 0xFF; }))
        << "bytes past the image were programmed";
    EXPECT_LT(board_->ProgramCounter(), kAppStart);
}

// The second image begins with the whole demo, so a half of it would run and
// print the banner if the loader ever started it.
TEST_F(BoardDownload, AResetMidTransferKeepsTheBoardInItsLoaderUntilTheNextDownload) {
    LoadDemo();
    std::vector<std::uint8_t> image = Demo();
    const std::vector<std::uint8_t> padding = RandomBytes(48 * 1024 - image.size(), 7);
    image.insert(image.end(), padding.begin(), padding.end());

    std::unique_ptr<ChildProcess> cli = StartCli(image, {"--json"});
    ResetWhileTheHostCalls();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (cli->Stdout().find("\"bytes\":16384,") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(cli->Stdout().find("\"bytes\":16384,"), std::string::npos) << cli->Stdout() << cli->Stderr();
    board_->Reset();
    std::this_thread::sleep_for(200ms);
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(10000), 5) << cli->Stdout();
    EXPECT_NE(cli->Stdout().find("User Stop!"), std::string::npos) << cli->Stdout();
    // What the host had on the line when it stopped has reached the loader by now.
    std::this_thread::sleep_for(300ms);
    ExpectLoaderAfterQuietReset();

    // The board stayed in its loader: no reset needed.
    LoadDemo();
    EXPECT_NE(board_->ReadLine(kBanner, 8000).find(kBanner), std::string::npos);
}

TEST_F(BoardDownload, AnImageLargerThanTheApplicationRegionIsRefusedAndTheFlashStaysAsItWas) {
    LoadDemo();
    const std::vector<std::uint8_t> before = board_->Flash(0, kFlashSize);
    ASSERT_EQ(before.size(), kFlashSize);

    int status = -1;
    const std::string out = Download(RandomBytes(kAppRegion + 1, 3), &status, true);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("Hand shack success !\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("Receive failed!\n")) << out;
    // The loader refuses the size by saying nothing.
    EXPECT_EQ(cause_, "pelmora-cli: COM9: size frame: no 0x02 within 10 s\n");
    EXPECT_TRUE(board_->Flash(0, kFlashSize) == before) << "the refused image changed the flash";

    // The application that was there still starts.
    ExpectBannerAfterQuietReset();
}

// A host that died in the middle of a chunk's frame: the loader drops the
// unfinished frame after its silence, and the next host loads the board.
TEST_F(BoardDownload, AFrameLeftUnfinishedIsDroppedAndTheNextHostLoads) {
    // The size frame of a 5-byte image, then the header of a 4096-byte chunk and 3 of its bytes:
    // kept waiting, the frame would take all the next host's wake-up bytes.
    const std::vector<std::uint8_t> partial = {0x02, 0xB2, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x59, 0xEE,
                                               0x02, 0xB2, 0x02, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x48, 0x45, 0x4C};
    const std::string ready("\x02\x00\x00\x00\x01\x5A", 6);
    EXPECT_NE(board_->WriteLine(partial, ready, 8000).find(ready), std::string::npos)
        << "the loader did not take the size frame";
    std::this_thread::sleep_for(500ms);
    LoadDemo();
    EXPECT_NE(board_->ReadLine(kBanner, 8000).find(kBanner), std::string::npos);
}

// --wait: the host is there first, the board comes up later on its COM name.
TEST_F(BoardDownload, AHostThatWaitsLoadsABoardThatComesUpLater) {
    const fs::path demo = dir_.WriteFile("demo.bin", Demo());
    ChildProcess cli({PELMORA_CLI, "--wait", "30", "-p", "COM10", demo.string()},
                     {"PELMORA_PORTS=" + Ports().string()});
    std::this_thread::sleep_for(1000ms);
    EmulatedBoard later(Ports(), 10, dir_.Path());
    ASSERT_FALSE(later.Pty().empty()) << later.Log();
    EXPECT_EQ(cli.Wait(40000), 0) << cli.Stdout() << cli.Stderr();
    EXPECT_TRUE(cli.Stdout().ends_with("APP DownLoad Success !\n")) << cli.Stdout();
    EXPECT_NE(later.ReadLine(kBanner, 8000).find(kBanner), std::string::npos);
}

// --station: a board is loaded, runs its application (which answers no
// handshake, so the station takes it as gone), and after a reset it is a
// board to load again.
TEST_F(BoardDownload, AStationLoadsTheBoardAgainAfterEachReset) {
    const fs::path demo = dir_.WriteFile("demo.bin", Demo());
    const fs::path log = dir_.Path() / "station.jsonl";
    ChildProcess station(
        {PELMORA_CLI, "--station", "--json", "--settle", "1", "--log", log.string(), "-p", "COM9", demo.string()},
        {"PELMORA_PORTS=" + Ports().string()});
    const auto waits = [&] {
        const std::string out = station.Stdout();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = out.find("\"state\":\"waiting\"", at)) != std::string::npos; ++at) {
            ++count;
        }
        return count;
    };
    const auto records = [&] {
        const std::string text = FileContents(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    for (int board = 1; board <= 2; ++board) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        if (board > 1) {
            // Once the station has given the first board up (it stopped answering), it waits for the next.
            while (waits() < 2 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
            }
            ASSERT_GE(waits(), 2u) << station.Stdout() << station.Stderr();
            ResetWhileTheHostCalls();
        }
        while (records() < board && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(records(), board) << station.Stdout() << station.Stderr();
    }
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(15000), 0) << station.Stdout() << station.Stderr();
    const std::string text = FileContents(log);
    for (std::size_t at = 0, eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1) {
        EXPECT_NE(text.substr(at, eol - at).find("\"outcome\":\"success\""), std::string::npos) << text;
    }
}

// The largest image that fits, to its last byte.
TEST_F(BoardDownload, AnImageFillingTheApplicationRegionLoads) {
    const std::vector<std::uint8_t> image = RandomBytes(kAppRegion, 5);
    int status = -1;
    const std::string out = Download(image, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(board_->Flash(kAppStart, kAppRegion) == image);
}

}  // namespace
