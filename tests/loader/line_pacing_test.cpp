// The device's account of its own line timing.
#include "line_pacing.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const TimePoint t0 = TimePoint{} + 100s;

TEST(LinePacing, DriftIsTheBurstsLatenessOverTheWireTimeOfBothDirections) {
    LinePacing pacing(115200);
    // 1150 bytes from the host and 2 x 8 to it: 1166 bytes, 101.215 ms at 86.806 us a byte.
    pacing.Received(1150);
    pacing.Sent(8);
    pacing.BurstLeft(t0, t0 + 30us);
    pacing.Sent(8);
    pacing.BurstLeft(t0 + 10ms, t0 + 10ms + 70us);
    EXPECT_EQ(pacing.WireTime(), 101215277ns);
    EXPECT_NEAR(pacing.Drift(), 100e-6 / 0.101215277, 1e-9);
    EXPECT_EQ(pacing.Summary(),
              "line timing: 1150 bytes from the host and 16 to it, 101.215 ms on the wire at 115200 bit/s; "
              "2 bursts of replies late by 0.050 ms on average, 0.070 ms at most; drift 0.0988 %");
}

TEST(LinePacing, ABurstOnTimeAddsNothing) {
    LinePacing pacing(9600);
    pacing.Received(96);
    pacing.Sent(24);
    pacing.BurstLeft(t0, t0);
    // The clock was read before the write got its time: never counted as early.
    pacing.BurstLeft(t0 + 1ms, t0);
    EXPECT_EQ(pacing.WireTime(), 125ms);
    EXPECT_EQ(pacing.Drift(), 0.0);
}

TEST(LinePacing, NothingToTellWithoutAnEmulatedLineOrTraffic) {
    LinePacing idle(230400);
    EXPECT_EQ(idle.Drift(), 0.0);
    EXPECT_EQ(idle.Summary(), "");

    LinePacing unpaced(0);
    unpaced.Received(4096);
    unpaced.BurstLeft(t0, t0 + 1ms);
    EXPECT_EQ(unpaced.WireTime(), 0ns);
    EXPECT_EQ(unpaced.Drift(), 0.0);
    EXPECT_EQ(unpaced.Summary(), "");
}

}  // namespace
