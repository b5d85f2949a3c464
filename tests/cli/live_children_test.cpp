// A stop reaches every port job: those running when it comes and one that
// starts just after it. The jobs here are `cat`, which ends when its input
// is closed, as a job started with --stop-on-input-end stops.
#include "ports/live_children.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "os/child_process.h"

namespace {

using namespace std::chrono_literals;

struct StopCase {
    const char* name;
    bool stopFirst;  // the stop comes before the job is added
};

class LiveChildrenStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LiveChildrenStop, ReachesTheJob) {
    std::string error;
    const std::unique_ptr<ChildProcess> job = ChildProcess::Start("/bin/cat", {}, error);
    ASSERT_NE(job, nullptr) << error;
    LiveChildren live;
    if (GetParam().stopFirst) {
        live.StopAll();
        live.Add(job.get());
    } else {
        live.Add(job.get());
        live.StopAll();
    }
    EXPECT_TRUE(live.Stopping());
    // The job's output ends when it has stopped.
    std::future<std::size_t> ended = std::async(std::launch::async, [&job] {
        std::array<char, 64> buffer{};
        return job->ReadOutput(buffer);
    });
    const bool stopped = ended.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the job was never told to stop";
    if (!stopped) {
        job->Stop();
    }
    EXPECT_EQ(ended.get(), 0U);
    live.Remove(job.get());
    const ChildExit exit = job->Wait();
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.how;
}

INSTANTIATE_TEST_SUITE_P(PortJobs, LiveChildrenStop,
                         ::testing::Values(StopCase{"RunningWhenStopped", false},
                                           StopCase{"AddedJustAfterTheStop", true}),
                         [](const ::testing::TestParamInfo<StopCase>& row) { return std::string(row.param.name); });

}  // namespace
