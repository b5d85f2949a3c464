/*
 * Holds one direction's bytes in a single byte queue, plus a queue of segments with one segment
 * per Push, each holding its size and ready time. Crossing times are not stored for each byte.
 * DoneBy, DoneAt and FreeAt recompute them by walking the segments: each segment starts at the
 * later of its ready time and the end of the segment before it, and the head starts at headStart_.
 * Take removes bytes and moves headStart_ and freeAt_ forward by the same rule, so the times these
 * methods report do not shift because of a take.
 */
#include "wire_line.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kBitsPerByte = 10;
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

WireLine::WireLine(std::uint32_t baud) : baud_(baud) {}

std::chrono::nanoseconds WireLine::WireTime(std::size_t count) const {
    if (baud_ == 0) {
        return std::chrono::nanoseconds{0};
    }
    // Rounded up, so that a byte is never seen before its time.
    const std::uint64_t bits = static_cast<std::uint64_t>(count) * kBitsPerByte * kNanosPerSecond;
    // Rounded up to whole nanoseconds. For example, one byte at 115200 bit/s is 10e9 / 115200 =
    // 86805.6, returned as 86806 ns.
    return std::chrono::nanoseconds{static_cast<std::int64_t>((bits + baud_ - 1) / baud_)};
}

std::size_t WireLine::BytesWithin(std::chrono::nanoseconds elapsed, std::size_t size) const {
    if (elapsed.count() < 0) {
        return 0;
    }
    if (elapsed >= WireTime(size)) {
        return size;
    }
    // elapsed is below the wire time of `size` bytes here, which keeps the product small.
    const auto ns = static_cast<std::uint64_t>(elapsed.count());
    // Rounds down, so a byte counts only once all its bits have passed. Because WireTime rounds
    // up, DoneBy at DoneAt(n) reports at least n. At 115200 bit/s, 200000 ns gives 2 bytes.
    return static_cast<std::size_t>(ns * baud_ / (kBitsPerByte * kNanosPerSecond));
}

void WireLine::Push(std::span<const std::uint8_t> bytes, TimePoint readyAt) {
    if (bytes.empty()) {
        return;
    }
    // Only an empty line fixes headStart_ here, from the later of the ready time and freeAt_. The
    // start of each later segment is computed when needed. Empty pushes were dropped above, so no
    // segment has size zero.
    if (segments_.empty()) {
        headStart_ = std::max(readyAt, freeAt_);
        headTaken_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    segments_.push_back(Segment{bytes.size(), readyAt});
}

std::size_t WireLine::DoneBy(TimePoint now) const {
    std::size_t done = 0;
    TimePoint start = headStart_;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& seg = segments_[i];
        if (i > 0) {
            start = std::max(seg.readyAt, start + WireTime(segments_[i - 1].size));
        }
        const std::size_t across = BytesWithin(now - start, seg.size);
        // The head's count includes the bytes already taken, which are no longer buffered, so they
        // are subtracted.
        done += across - (i == 0 ? headTaken_ : 0);
        // Each segment starts no earlier than the end of the one before it, so no segment after an
        // unfinished one has begun.
        if (across < seg.size) {
            break;
        }
    }
    return done;
}

TimePoint WireLine::DoneAt(std::size_t count) const {
    // Counted from headStart_, which is when the head's first byte began to cross, whether or not
    // it has been taken.
    std::size_t want = count + headTaken_;
    TimePoint start = headStart_;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& seg = segments_[i];
        if (i > 0) {
            start = std::max(seg.readyAt, start + WireTime(segments_[i - 1].size));
        }
        if (want <= seg.size) {
            return start + WireTime(want);
        }
        want -= seg.size;
    }
    return FreeAt();
}

TimePoint WireLine::FreeAt() const {
    if (segments_.empty()) {
        // With nothing buffered, this is when the last taken byte crossed, or the time given to
        // Clear.
        return freeAt_;
    }
    TimePoint start = headStart_;
    for (std::size_t i = 1; i < segments_.size(); ++i) {
        start = std::max(segments_[i].readyAt, start + WireTime(segments_[i - 1].size));
    }
    return start + WireTime(segments_.back().size);
}

TimePoint WireLine::Take(std::size_t count, std::vector<std::uint8_t>& out) {
    count = std::min(count, bytes_.size());
    out.insert(out.end(), bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));

    TimePoint last = freeAt_;
    while (count > 0) {
        Segment& head = segments_.front();
        const std::size_t left = head.size - headTaken_;
        const std::size_t step = std::min(count, left);
        headTaken_ += step;
        count -= step;
        // When the last byte taken so far finished crossing. A count of zero leaves it at freeAt_.
        last = headStart_ + WireTime(headTaken_);
        if (headTaken_ == head.size) {
            freeAt_ = last;
            segments_.pop_front();
            headTaken_ = 0;
            if (!segments_.empty()) {
                // The same start that DoneBy computes for the second segment, so times read before
                // and after the take agree.
                headStart_ = std::max(segments_.front().readyAt, freeAt_);
            }
        }
    }
    return last;
}

void WireLine::Clear(TimePoint now) {
    bytes_.clear();
    segments_.clear();
    headTaken_ = 0;
    // headStart_ keeps its old value; the next Push resets it from freeAt_, which is now `now`.
    freeAt_ = now;
}
