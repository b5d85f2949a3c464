// The job as the command line runs it: waiting for its port and device
// within a deadline, the port announced once, a stop before the first byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download_job.h"
#include "engine_test.h"
#include "job_flags.h"
#include "retrying_owner.h"

namespace {

using Statuses = std::vector<std::string>;

class WaitingJob : public EngineTest {
protected:
    // Runs the job on a fake clock, with `port` counting what the host writes.
    bool Run(JobControl control) { return Run(control, owner_); }
    bool Run(JobControl control, RecordingOwner& owner) {
        control.portFound = [this] { ++found_; };
        CountingSerialPort port;
        plat::UseSerialPort(&port);
        plat::UseClock(&clock_);
        const bool ran = RunDownloadJob(&owner, control);
        plat::UseClock(nullptr);
        plat::UseSerialPort(nullptr);
        written_ = port.Written();
        return ran;
    }

    FakeClock clock_;
    int found_ = 0;
    std::uint64_t written_ = 0;
};

// A port that never comes: polled until the deadline, then opened once, and
// that one failure is the job's end.
TEST_F(WaitingJob, PortThatNeverComesFailsOnceAtTheDeadline) {
    JobControl control;
    control.port = plat::PortTarget::Path((dir_.Path() / "absent").string());
    control.waitMs = 2000;
    ASSERT_TRUE(Run(control));
    EXPECT_EQ(owner_.Statuses(), Statuses{"Open serial port fail!"});
    EXPECT_EQ(owner_.Outcomes(), std::vector{DownloadOutcome::kOpenFailed});
    EXPECT_EQ(found_, 1);
    EXPECT_GE(clock_.TickCount(), 2000U);
    EXPECT_FALSE(g_bBusy.load());
    ExpectEverythingClosed();
}

// A device that never answers is asked again while time is left; each
// failure but the last is held back, so the job ends once.
TEST_F(WaitingJob, SilentDeviceIsAskedUntilTheDeadlineAndFailsOnce) {
    JobControl control;
    control.port = plat::PortTarget::Path(device_.SlavePath());
    control.waitMs = 20000;
    ASSERT_TRUE(Run(control));
    // 151 tries of 50 ms: three rounds before 20 s have passed.
    EXPECT_EQ(owner_.Statuses(),
              (Statuses{"connecting...", "connecting...", "connecting...", "Hand shack fail !"}));
    EXPECT_EQ(owner_.Outcomes(), std::vector{DownloadOutcome::kHandshakeFailed});
    EXPECT_EQ(written_, 3U * 151U);
    EXPECT_EQ(found_, 1);
    ExpectEverythingClosed();
    // The causes of the failures held back stay unseen too.
    ASSERT_EQ(owner_.Causes().size(), 1U);
    EXPECT_EQ(owner_.Causes().front().kind, FailureKind::kNoAnswer);
    EXPECT_FALSE(owner_.ExplainedAfterEnd());
}

struct StopFirstCase {
    const char* name;
    std::optional<std::uint32_t> waitMs;
};

// A stop that came before the job began: the device never sees a byte.
TEST_F(WaitingJob, StopBeforeTheFirstByteLeavesTheDeviceAlone) {
    for (const StopFirstCase& c : {StopFirstCase{"NoWait", std::nullopt}, StopFirstCase{"Waiting", 30000}}) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        found_ = 0;
        g_bStop.store(true);
        JobControl control;
        control.port = plat::PortTarget::Path(device_.SlavePath());
        control.waitMs = c.waitMs;
        control.stopBeforeFirstByte = true;
        ASSERT_TRUE(Run(control, owner));
        EXPECT_EQ(owner.Statuses(), Statuses{"User Stop!"});
        EXPECT_EQ(owner.Outcomes(), std::vector{DownloadOutcome::kStopped});
        EXPECT_EQ(written_, 0U);
        EXPECT_EQ(found_, 0);
        EXPECT_FALSE(g_bStop.load()) << "the stop is used up by the job it ended";
        ExpectEverythingClosed();
    }
}

// A second job while one runs ends at once without touching the port.
TEST_F(WaitingJob, SecondJobLeavesTheRunningOneAlone) {
    g_bBusy.store(true);
    JobControl control;
    control.port = plat::PortTarget::Path(device_.SlavePath());
    control.claimed = [this] { ++found_; };
    EXPECT_FALSE(RunDownloadJob(&owner_, control));
    EXPECT_TRUE(owner_.Statuses().empty());
    EXPECT_EQ(found_, 0);
    EXPECT_TRUE(g_bBusy.load());
}

// Held failures stay unseen until released; what is not a failure to open
// or to handshake passes at once, and with it what was pending.
TEST(RetryingOwner, HoldsOnlyRetryableFailuresAndReleasesTheLast) {
    RecordingOwner owner;
    RetryingOwner retrying(owner);
    retrying.HoldRetryableFailures(true);
    retrying.SetStatusText("Open serial port fail!");
    retrying.JobEnded(DownloadOutcome::kOpenFailed);
    FailureCause cause;
    for (const std::uint32_t baud : {9600U, 115200U}) {
        retrying.SetStatusText("connecting...");
        retrying.SetStatusText("Hand shack fail !");
        cause.baud = baud;
        retrying.FailureExplained(cause);
        retrying.JobEnded(DownloadOutcome::kHandshakeFailed);
    }
    EXPECT_EQ(owner.Statuses(), (Statuses{"connecting...", "connecting..."}));
    EXPECT_TRUE(owner.Outcomes().empty());
    EXPECT_TRUE(owner.Causes().empty());
    EXPECT_FALSE(retrying.Ended());
    EXPECT_EQ(retrying.HeldOutcome(), DownloadOutcome::kHandshakeFailed);

    retrying.ReleaseHeldFailure();
    EXPECT_EQ(owner.Statuses(), (Statuses{"connecting...", "connecting...", "Hand shack fail !"}));
    EXPECT_EQ(owner.Outcomes(), std::vector{DownloadOutcome::kHandshakeFailed});
    ASSERT_EQ(owner.Causes().size(), 1U);
    EXPECT_EQ(owner.Causes().front().baud, 115200U) << "the last failure's cause";
    EXPECT_FALSE(owner.ExplainedAfterEnd());
    EXPECT_TRUE(retrying.Ended());
    EXPECT_FALSE(retrying.HeldOutcome());

    RecordingOwner stopped;
    RetryingOwner stopping(stopped);
    stopping.HoldRetryableFailures(true);
    stopping.SetStatusText("User Stop!");
    stopping.JobEnded(DownloadOutcome::kStopped);
    EXPECT_EQ(stopped.Statuses(), Statuses{"User Stop!"});
    EXPECT_EQ(stopped.Outcomes(), std::vector{DownloadOutcome::kStopped});
    EXPECT_TRUE(stopping.Ended());
}

}  // namespace
