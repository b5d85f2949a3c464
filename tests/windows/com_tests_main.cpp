// Runs the tests that need the COM pair: the Win32 link tests and the engine
// tests of tests/engine, less those that pull the device out mid-run. The
// pair's relay keeps the line up whatever the device's end does, so the
// program never sees an unplugged adapter.
#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kNeedAnUnplug =
    "SendFrameTest.FailedWriteIsReportedAndTheRestNotAttempted:"
    "Announcement.AnnouncementThatCannotBeWrittenIsASendFailure";

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + kNeedAnUnplug);
    return RUN_ALL_TESTS();
}
