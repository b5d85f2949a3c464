/*
 * Checks that plat::StartDetachedThread runs its procedure on a thread other than the caller's,
 * which the test learns through a manual-reset event.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "platform/thread.h"

namespace {

std::atomic<DWORD> g_ranOnThread{0};
HANDLE g_ran = nullptr;

void RecordThread() {
    g_ranOnThread.store(::GetCurrentThreadId());
    ::SetEvent(g_ran);
}

TEST(Win32Thread, RunsTheProcedureOnAnotherThread) {
    g_ran = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_ran, nullptr);
    ASSERT_TRUE(plat::StartDetachedThread(RecordThread));
    // The event is set only after the thread id is stored, so the checks below see it.
    EXPECT_EQ(::WaitForSingleObject(g_ran, 10000), WAIT_OBJECT_0);
    EXPECT_NE(g_ranOnThread.load(), 0U);
    EXPECT_NE(g_ranOnThread.load(), ::GetCurrentThreadId());
    ::CloseHandle(g_ran);
}

}  // namespace
