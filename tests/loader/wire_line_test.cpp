// The line emulation's arithmetic: when bytes cross a line of a given speed.
#include "wire_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace std::chrono_literals;

namespace {

const TimePoint t0 = TimePoint{} + 100s;

TEST(WireLine, BytesCrossTenBitsAtATimeAndNeverEarly) {
    WireLine line(115200);
    const std::vector<std::uint8_t> frame(10, 0x55);
    line.Push(frame, t0);

    // 10 bytes at 115200 bit/s: 868055.6 ns, rounded up.
    EXPECT_EQ(line.DoneAt(10), t0 + 868056ns);
    EXPECT_EQ(line.DoneAt(1), t0 + 86806ns);
    EXPECT_EQ(line.DoneBy(t0 + 86805ns), 0U);
    EXPECT_EQ(line.DoneBy(t0 + 86806ns), 1U);
    EXPECT_EQ(line.DoneBy(t0 + 868055ns), 9U);
    EXPECT_EQ(line.DoneBy(t0 + 1s), 10U);
    EXPECT_EQ(line.FreeAt(), t0 + 868056ns);

    std::vector<std::uint8_t> out;
    EXPECT_EQ(line.Take(4, out), t0 + 347223ns);
    EXPECT_EQ(out.size(), 4U);
    // What is left keeps its times.
    EXPECT_EQ(line.DoneAt(6), t0 + 868056ns);
    EXPECT_EQ(line.DoneBy(t0 + 347223ns), 0U);
}

TEST(WireLine, LaterBytesQueueBehindEarlierOnesOrWaitForTheirTime) {
    WireLine line(9600);  // 1041666.7 ns a byte
    const std::vector<std::uint8_t> two(2, 1);
    line.Push(two, t0);
    line.Push(two, t0 + 1ms);   // ready while the first two still cross: queued behind them
    line.Push(two, t0 + 10ms);  // ready after the line went quiet: starts at its own time
    EXPECT_EQ(line.DoneAt(2), t0 + 2083334ns);
    EXPECT_EQ(line.DoneAt(4), t0 + 2 * 2083334ns);
    EXPECT_EQ(line.DoneBy(t0 + 9ms), 4U);
    EXPECT_EQ(line.DoneAt(5), t0 + 10ms + 1041667ns);
    EXPECT_EQ(line.FreeAt(), t0 + 10ms + 2083334ns);

    std::vector<std::uint8_t> out;
    line.Take(line.DoneBy(t0 + 9ms), out);
    EXPECT_EQ(line.DoneAt(1), t0 + 10ms + 1041667ns);

    // Emptied, the line is free from when its last byte crossed.
    line.Take(line.DoneBy(t0 + 1s), out);
    EXPECT_EQ(out.size(), 6U);
    line.Push(two, t0 + 5ms);
    EXPECT_EQ(line.DoneAt(1), t0 + 10ms + 2083334ns + 1041667ns);
}

TEST(WireLine, NoEmulationDeliversAtTheReadyTime) {
    WireLine line(0);
    const std::vector<std::uint8_t> bytes(4096, 7);
    line.Push(bytes, t0 + 5ms);
    EXPECT_EQ(line.DoneBy(t0), 0U);
    EXPECT_EQ(line.DoneBy(t0 + 5ms), 4096U);
    EXPECT_EQ(line.DoneAt(4096), t0 + 5ms);
}

}  // namespace
