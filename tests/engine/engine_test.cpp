#include "engine_test.h"

#include "download_job.h"
#include "download_sequence.h"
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

void EngineTest::RunJob(FakeClock* clock) {
    FakeClock ownClock;
    FakeClock& jobClock = clock != nullptr ? *clock : ownClock;
    CountingSerialPort port;
    jobClock.FollowDevice([this, &port] { return device_.AwaitsHost(port.Written(), port.ReadCount()); });
    plat::UseSerialPort(&port);
    plat::UseClock(&jobClock);
    EXPECT_TRUE(RunDownloadJob(&owner_));
    plat::UseClock(nullptr);
    plat::UseSerialPort(nullptr);
    jobClock.FollowDevice({});
    writes_ = port.Writes();
    device_.Join();
    ExpectEverythingClosed();
    ExpectTypedReportsMatchTheTexts();
}

void EngineTest::ExpectTypedReportsMatchTheTexts() {
    const std::vector<DownloadOutcome> outcomes = owner_.Outcomes();
    ASSERT_EQ(outcomes.size(), 1U) << "a job ends once";
    const OutcomeInfo& info = InfoOf(outcomes.front());
    if (info.messageBox) {
        ASSERT_FALSE(owner_.Boxes().empty());
        EXPECT_EQ(owner_.Boxes().back(), info.text);
    } else {
        EXPECT_EQ(owner_.LastStatus(), info.text);
    }
    std::uint32_t acknowledged = 0;
    for (const DownloadProgress& p : owner_.Progress()) {
        EXPECT_GE(p.acknowledged, acknowledged) << "progress never goes back";
        EXPECT_LE(p.acknowledged + p.inFlight, p.total);
        EXPECT_LE(p.inFlight, kChunkBytes);
        acknowledged = p.acknowledged;
    }
    if (outcomes.front() == DownloadOutcome::kSuccess) {
        ASSERT_FALSE(owner_.Progress().empty());
        EXPECT_EQ(owner_.Progress().back().acknowledged, owner_.Progress().back().total);
    }
    // Every failure of the line says why, once, before the end; nothing else does.
    const bool lineFailure = outcomes.front() == DownloadOutcome::kHandshakeFailed ||
                             outcomes.front() == DownloadOutcome::kSendFailed ||
                             outcomes.front() == DownloadOutcome::kReceiveFailed ||
                             outcomes.front() == DownloadOutcome::kReceiveTimeout ||
                             outcomes.front() == DownloadOutcome::kDownloadFailed;
    EXPECT_EQ(owner_.Causes().size(), lineFailure ? 1U : 0U);
    EXPECT_FALSE(owner_.ExplainedAfterEnd());
}

void EngineTest::ExpectEverythingClosed() {
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_EQ(OpenFdsTo(device_.SlavePath()), 0U) << "the port is still open";
    if (!image_.empty()) {
        EXPECT_EQ(OpenFdsTo(image_), 0U) << "the image is still open";
    }
    EXPECT_EQ(OpenFdCount(), fdsAtStart_);
}
