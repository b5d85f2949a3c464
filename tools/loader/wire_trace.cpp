/*
 * Collects the bytes of one direction at a time, keeping only the first sixteen, the last two and
 * a count. It prints them as one hex line when the direction changes or when Flush is called.
 */
#include "wire_trace.h"

#include <string>

namespace {

void AppendHex(std::string& line, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    line += ' ';
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
}

}  // namespace

void WireTrace::Add(Direction direction, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    if (direction != direction_) {
        Flush();
        direction_ = direction;
    }
    for (const std::uint8_t b : bytes) {
        if (count_ < kHeadBytes) {
            head_[count_] = b;
        }
        // A two-byte sliding window: tail_[1] is always the latest byte and tail_[0] the one
        // before it.
        tail_[0] = tail_[1];
        tail_[1] = b;
        ++count_;
    }
}

void WireTrace::Flush() {
    if (count_ == 0) {
        return;
    }
    // The device tag is padded to the width of the host tag so the bytes line up.
    std::string line = prefix_ + (direction_ == Direction::Host ? "host>" : "dev> ");
    if (count_ <= kHeadBytes + kTailBytes) {
        // Short enough to show whole: the head holds up to 16, the tail the last two.
        for (std::size_t i = 0; i < count_ && i < kHeadBytes; ++i) {
            AppendHex(line, head_[i]);
        }
        for (std::size_t i = kHeadBytes; i < count_; ++i) {
            // Bytes past the head come from the tail. With 17 bytes, index 16 reads tail_[1]; with
            // 18, indexes 16 and 17 read tail_[0] and tail_[1].
            AppendHex(line, tail_[kTailBytes - (count_ - i)]);
        }
    } else {
        for (std::size_t i = 0; i < kHeadBytes; ++i) {
            AppendHex(line, head_[i]);
        }
        line += " ..";
        for (const std::uint8_t b : tail_) {
            AppendHex(line, b);
        }
        line += " (" + std::to_string(count_) + " bytes)";
    }
    // Flushed per line, so each line appears as soon as it is complete.
    out_ << line << '\n' << std::flush;
    count_ = 0;
    // With None, the next Add in either direction starts a fresh line.
    direction_ = Direction::None;
}
