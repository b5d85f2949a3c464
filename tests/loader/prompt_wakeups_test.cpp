// What the device asks of the scheduler, and what it leaves to the programs it starts.
#include "prompt_wakeups.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(PromptWakeups, GrantedClassAndSlackAreThoseTheThreadRunsWithAndNotInherited) {
    // In a thread of its own, so that the rest of the suite keeps the ordinary class.
    std::thread([] {
        const PromptWakeups granted = RequestPromptWakeups();
        const int policy = ::sched_getscheduler(0);
        if (granted.realTime) {
            EXPECT_EQ(policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
        } else {
            EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        }
        if (granted.noSlack) {
            // 1 ns as asked, or none at all for a real-time thread.
            EXPECT_LE(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 1);
        }

        // A program started afterwards runs in the ordinary class.
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(::sched_getscheduler(0) == SCHED_OTHER ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).join();
}

}  // namespace
