// A download as the desktop program starts it: the job on a detached Win32
// thread, over the real COM port, with nobody joining it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "download_job.h"
#include "engine_test.h"
#include "job_flags.h"
#include "platform/thread.h"
#include "scripted_loader.h"

namespace {

using Statuses = std::vector<std::string>;

RecordingOwner* g_jobOwner = nullptr;
void Job() { RunDownloadJob(g_jobOwner); }

class DetachedJob : public EngineTest {
protected:
    // Waits until the worker has started and let go of the port again,
    // stopping it if the test has already failed. The worker claims g_bBusy
    // before its first status line.
    void AwaitWorker() {
        const DWORD start = ::GetTickCount();
        while ((!started_ || g_bBusy.load()) && ::GetTickCount() - start < 30000) {
            if (HasFailure()) {
                RequestStop();
            }
            started_ = started_ || !owner_.Statuses().empty();
            ::Sleep(5);
        }
    }

    void TearDown() override {
        AwaitWorker();
        EngineTest::TearDown();
    }

    bool started_ = false;
};

TEST_F(DetachedJob, RunsTheWholeDownloadAndReleasesThePort) {
    UseImage(VariedBytes(4097));
    LoaderLog log;
    device_.Run([this, &log](PtyDevice& d) { PlayLoader(d, LoaderScript{}, owner_, log); });
    g_jobOwner = &owner_;
    ASSERT_TRUE(plat::StartDetachedThread(Job));

    AwaitWorker();
    device_.Join();

    EXPECT_FALSE(g_bBusy.load());
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Application...0%",
                                           "Application...99%", "APP DownLoad Success !"}));
    EXPECT_EQ(log.dataFrames.size(), 2U);
    ExpectEverythingClosed();
}

}  // namespace
