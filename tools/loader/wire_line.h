#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

using LoaderClock = std::chrono::steady_clock;
using TimePoint = LoaderClock::time_point;

// One direction of an emulated serial line: bytes wait here until their wire
// time (10 bits each at the line speed) has passed. A pseudo-terminal moves
// bytes instantly, so both directions of the virtual device go through one of
// these. Bytes queued with a ready time start no earlier than it, and never
// before the bytes queued ahead of them have crossed. A speed of 0 means no
// emulation: every byte is across at its ready time.
class WireLine {
public:
    explicit WireLine(std::uint32_t baud);

    void Push(std::span<const std::uint8_t> bytes, TimePoint readyAt);

    std::size_t Buffered() const { return bytes_.size(); }

    // How many of the buffered bytes are across by `now`.
    std::size_t DoneBy(TimePoint now) const;

    // When the first `count` buffered bytes are across; 1 <= count <= Buffered().
    TimePoint DoneAt(std::size_t count) const;

    // When every buffered byte is across, or when the last one crossed.
    TimePoint FreeAt() const;

    // Moves the first `count` bytes (count <= DoneBy(now)) to the end of out
    // and returns when the last of them crossed.
    TimePoint Take(std::size_t count, std::vector<std::uint8_t>& out);

    // Forgets everything buffered; the line is free from `now`.
    void Clear(TimePoint now);

private:
    struct Segment {
        std::size_t size;
        TimePoint readyAt;
    };

    // Time on the wire of `count` back-to-back bytes.
    std::chrono::nanoseconds WireTime(std::size_t count) const;
    // Bytes of a back-to-back run that are across `elapsed` after it began, at most `size`.
    std::size_t BytesWithin(std::chrono::nanoseconds elapsed, std::size_t size) const;

    std::uint32_t baud_;
    std::deque<std::uint8_t> bytes_;
    std::deque<Segment> segments_;
    // The head segment began to cross at headStart_; headTaken_ of its bytes are gone.
    TimePoint headStart_{};
    std::size_t headTaken_ = 0;
    TimePoint freeAt_{};
};
