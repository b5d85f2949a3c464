#pragma once

#include <optional>
#include <string>

#include "unique_fd.h"
#include "wire_line.h"

// An alarm for the device's next due byte, as a descriptor to poll with the
// others. A poll time-out would do, but the kernel lets a time-out of t run
// late by up to t/1000 (178 us for a 4 KiB frame at 230400 bit/s), which adds
// up over the chunks of an image. A timerfd fires at its time.
class WakeTimer {
public:
    static std::optional<WakeTimer> Create(std::string& error);

    int Fd() const { return fd_.Get(); }

    // Fires at `when` (at once when it has passed), or never when empty.
    void Arm(std::optional<TimePoint> when);

    // Takes a firing, so that the descriptor stops being readable.
    void Acknowledge();

private:
    WakeTimer() = default;

    UniqueFd fd_;
};
