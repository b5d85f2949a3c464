#include "line_pacing.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint64_t kBitsPerByte = 10;
constexpr double kNanosPerMilli = 1e6;

}  // namespace

void LinePacing::BurstLeft(TimePoint due, TimePoint left) {
    // A write can come no earlier than its time; a clock read before it can.
    const auto late = std::max(std::chrono::nanoseconds{0}, std::chrono::nanoseconds{left - due});
    ++bursts_;
    late_ += late;
    worst_ = std::max(worst_, late);
}

std::chrono::nanoseconds LinePacing::WireTime() const {
    if (baud_ == 0) {
        return std::chrono::nanoseconds{0};
    }
    // In double: bits times nanoseconds pass 64 bits after some 1.8 GB.
    const double bits = static_cast<double>(received_ + sent_) * kBitsPerByte;
    return std::chrono::nanoseconds{static_cast<std::int64_t>(bits * 1e9 / baud_)};
}

double LinePacing::Drift() const {
    const std::chrono::nanoseconds wire = WireTime();
    return wire.count() == 0 ? 0.0 : static_cast<double>(late_.count()) / static_cast<double>(wire.count());
}

std::string LinePacing::Summary() const {
    const std::chrono::nanoseconds wire = WireTime();
    if (wire.count() == 0) {
        return {};
    }
    const double mean = bursts_ == 0 ? 0.0 : static_cast<double>(late_.count()) / static_cast<double>(bursts_);
    char text[256];
    std::snprintf(text, sizeof text,
                  "line timing: %llu bytes from the host and %llu to it, %.3f ms on the wire at %u bit/s; "
                  "%llu bursts of replies late by %.3f ms on average, %.3f ms at most; drift %.4f %%",
                  static_cast<unsigned long long>(received_), static_cast<unsigned long long>(sent_),
                  static_cast<double>(wire.count()) / kNanosPerMilli, baud_, static_cast<unsigned long long>(bursts_),
                  mean / kNanosPerMilli, static_cast<double>(worst_.count()) / kNanosPerMilli, 100.0 * Drift());
    return text;
}
