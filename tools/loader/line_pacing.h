#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "wire_line.h"

// How closely the device kept to its emulated line. The replies of an
// exchange are timed from the host's bytes as the device read them, so the
// lateness of a burst's last reply byte, from its time on the wire to its
// write to the pseudo-terminal, is all the device added to that exchange.
// The drift is the sum of those over the exact time every byte spent on the
// wire: what the device's pacing adds to the host's figures.
class LinePacing {
public:
    explicit LinePacing(std::uint32_t baud) : baud_(baud) {}

    // Bytes that crossed the line from the host, or to it.
    void Received(std::size_t count) { received_ += count; }
    void Sent(std::size_t count) { sent_ += count; }

    // A burst of replies has gone: its last byte was across at `due` and
    // reached the pseudo-terminal at `left`.
    void BurstLeft(TimePoint due, TimePoint left);

    // Exact time on the wire of every byte counted so far.
    std::chrono::nanoseconds WireTime() const;
    // The bursts' lateness over the wire time; 0 while nothing has crossed.
    double Drift() const;

    // One line for the log; empty when the line is not emulated or nothing crossed.
    std::string Summary() const;

private:
    std::uint32_t baud_;
    std::uint64_t received_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t bursts_ = 0;
    std::chrono::nanoseconds late_{0};
    std::chrono::nanoseconds worst_{0};
};
