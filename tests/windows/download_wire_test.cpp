// Whole downloads from the program's end, COM5, with the test playing the
// device's loader on COM6 and checking every byte that crosses the line.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device_port.h"
#include "download_job.h"
#include "job_flags.h"
#include "link_settings.h"
#include "platform/thread.h"
#include "recording_owner.h"
#include "serial_link.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr DWORD kByteLimitMs = 5000;

const Bytes kEl{0x45, 0x4C};
const Bytes kSizeAccepted{0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x13, 0x73};
const Bytes kReady{0x02, 0x00, 0x00, 0x00, 0x01, 0x5A, 0xC8, 0x8E};
const Bytes kAckE{0x02, 0x00, 0x00, 0x00, 0x01, 0x45, 0x2B, 0x50};
const Bytes kAckL{0x02, 0x00, 0x00, 0x00, 0x01, 0x4C, 0xBA, 0x79};
const Bytes kDone{0x02, 0x00, 0x00, 0x00, 0x03, 0x5A, 0x45, 0x4C, 0x79, 0xA2};

class DownloadWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device_.IsOpen()) << "COM" << kDeviceCom
                                      << " does not open: run the Wine stage (scripts/windows-test.sh)";
        g_nPort = kHostCom;
        g_nBaud = 115200;
        g_strPortPath.clear();
        g_bStop.store(false);
    }

    void TearDown() override {
        // A test that failed half-way leaves the job waiting for a reply.
        if (host_.joinable()) {
            g_bStop.store(true);
            host_.join();
        }
        const auto start = std::chrono::steady_clock::now();
        while (g_bBusy.load() && std::chrono::steady_clock::now() - start < 30s) {
            g_bStop.store(true);
            ::Sleep(10);
        }
        g_bStop.store(false);
        std::error_code ec;
        fs::remove(image_, ec);
    }

    std::string WriteImage(const Bytes& content) {
        image_ = fs::temp_directory_path() / ("pelmora-wire-" + std::to_string(::GetCurrentProcessId()) + ".bin");
        std::ofstream(image_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return image_.string();
    }

    void StartJob(RecordingOwner& owner) {
        host_ = std::thread([&owner] { RunDownloadJob(&owner); });
    }

    void FinishJob() { host_.join(); }

    DevicePort device_{kDeviceCom};
    std::thread host_;
    fs::path image_;
};

TEST_F(DownloadWireTest, WorkedExampleCrossesTheLineByteForByte) {
    RecordingOwner owner(WriteImage(Bytes{'H', 'E', 'L', 'L', 'O'}));
    StartJob(owner);

    EXPECT_EQ(device_.Read(1, kByteLimitMs), Bytes{0x5A});
    ASSERT_TRUE(device_.Write(kEl));
    EXPECT_EQ(device_.Read(10, kByteLimitMs), (Bytes{0x02, 0xB2, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x59, 0xEE}));
    ASSERT_TRUE(device_.Write(kSizeAccepted));
    ASSERT_TRUE(device_.Write(kReady));
    EXPECT_EQ(device_.Read(17, kByteLimitMs), (Bytes{0x02, 0xB2, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48,
                                                     0x45, 0x4C, 0x4C, 0x4F, 0x2A, 0xA5}));
    ASSERT_TRUE(device_.Write(kAckE));
    ASSERT_TRUE(device_.Write(kAckL));
    ASSERT_TRUE(device_.Write(kDone));
    FinishJob();

    EXPECT_EQ(owner.Statuses(), (std::vector<std::string>{"connecting...", "Hand shack success !", "Application...0%",
                                                          "APP DownLoad Success !"}));
    EXPECT_TRUE(owner.MessageBoxes().empty());
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_FALSE(g_bBusy.load());
    EXPECT_TRUE(device_.Drain(100).empty());
}

// The job the desktop program starts: on a detached Win32 thread, with an
// image one byte longer than a chunk.
RecordingOwner* g_detachedOwner = nullptr;
void DetachedJob() { RunDownloadJob(g_detachedOwner); }

TEST_F(DownloadWireTest, DetachedJobSendsTwoChunksTheSecondOfOneByte) {
    Bytes image(4097);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    image.back() = 0x41;
    RecordingOwner owner(WriteImage(image));
    g_detachedOwner = &owner;
    ASSERT_TRUE(plat::StartDetachedThread(DetachedJob));

    EXPECT_EQ(device_.Read(1, kByteLimitMs), Bytes{0x5A});
    ASSERT_TRUE(device_.Write(kEl));
    EXPECT_EQ(device_.Read(10, kByteLimitMs), (Bytes{0x02, 0xB2, 0x00, 0x00, 0x03, 0x00, 0x10, 0x01, 0x1A, 0x19}));
    ASSERT_TRUE(device_.Write(kSizeAccepted));
    ASSERT_TRUE(device_.Write(kReady));

    const Bytes first = device_.Read(4096 + 12, kByteLimitMs);
    ASSERT_EQ(first.size(), 4108U);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 10),
              (Bytes{0x02, 0xB2, 0x02, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(first.begin() + 10, first.end() - 2), Bytes(image.begin(), image.end() - 1));
    ASSERT_TRUE(device_.Write(kAckE));
    ASSERT_TRUE(device_.Write(kAckL));

    EXPECT_EQ(device_.Read(13, kByteLimitMs),
              (Bytes{0x02, 0xB2, 0x02, 0x00, 0x06, 0x00, 0x00, 0x10, 0x00, 0x00, 0x41, 0xB3, 0x25}));
    ASSERT_TRUE(device_.Write(kAckE));
    ASSERT_TRUE(device_.Write(kAckL));
    ASSERT_TRUE(device_.Write(kDone));

    EXPECT_TRUE(owner.WaitForStatus("APP DownLoad Success !", 10s));
    const auto start = std::chrono::steady_clock::now();
    while (g_bBusy.load() && std::chrono::steady_clock::now() - start < 10s) {
        ::Sleep(5);
    }
    EXPECT_FALSE(g_bBusy.load());
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_EQ(owner.Statuses(), (std::vector<std::string>{"connecting...", "Hand shack success !", "Application...0%",
                                                          "Application...99%", "APP DownLoad Success !"}));
}

TEST_F(DownloadWireTest, StopDuringTheHandshakeEndsWithUserStopAndClosesThePort) {
    RecordingOwner owner(WriteImage(Bytes{1}));
    StartJob(owner);

    // Two wake-up bytes show the handshake is polling; the device never answers.
    EXPECT_EQ(device_.Read(2, kByteLimitMs), (Bytes{0x5A, 0x5A}));
    g_bStop.store(true);
    FinishJob();

    EXPECT_EQ(owner.Statuses(), (std::vector<std::string>{"connecting...", "User Stop!"}));
    EXPECT_FALSE(g_bStop.load());
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    for (const std::uint8_t b : device_.Drain(100)) {
        EXPECT_EQ(b, 0x5A);
    }
}

}  // namespace
