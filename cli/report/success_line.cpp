#include "report/success_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// A transfer shorter than the clock can tell still has a rate to show.
constexpr double kShortestSeconds = 0.001;

}  // namespace

std::string SuccessText(std::uint64_t bytes, double seconds) {
    const double rate = static_cast<double>(bytes) / 1024.0 / std::max(seconds, kShortestSeconds);
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%llu bytes in %.1f s (%.1f KiB/s)", static_cast<unsigned long long>(bytes),
                  seconds, rate);
    return text.data();
}
