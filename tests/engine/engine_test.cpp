#include "engine_test.h"

#include "download_job.h"
#include "job_flags.h"
#include "link_settings.h"
#include "open_fds.h"
#include "serial_link.h"

void EngineTest::SetUp() {
    g_strPortPath = device_.SlavePath();
    fdsAtStart_ = OpenFdCount();
}

void EngineTest::TearDown() {
    device_.Join();
    ClosePort();
    g_bStop.store(false);
    g_bBusy.store(false);
    g_strPortPath.clear();
    g_nPort = 1;
    g_nBaud = 115200;
    plat::UseClock(nullptr);
    plat::UseSerialPort(nullptr);
}

std::filesystem::path EngineTest::UseImage(const Bytes& contents) {
    UseImagePath(dir_.WriteFile("image.bin", contents));
    return image_;
}

void EngineTest::UseImagePath(const std::filesystem::path& path) {
    image_ = path;
    owner_.SetPath(path.string());
}

void EngineTest::RunJob(plat::Clock* transferClock) {
    if (transferClock != nullptr) {
        owner_.OnStatus("Hand shack success !", [transferClock] { plat::UseClock(transferClock); });
    }
    EXPECT_TRUE(RunDownloadJob(&owner_));
    plat::UseClock(nullptr);
    device_.Join();
    ExpectEverythingClosed();
}

void EngineTest::ExpectEverythingClosed() {
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_EQ(OpenFdsTo(device_.SlavePath()), 0U) << "the port is still open";
    if (!image_.empty()) {
        EXPECT_EQ(OpenFdsTo(image_), 0U) << "the image is still open";
    }
    EXPECT_EQ(OpenFdCount(), fdsAtStart_);
}
