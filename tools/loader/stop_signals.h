#pragma once

#include <signal.h>

// SIGINT, SIGTERM and SIGHUP end the device cleanly. They are held back
// except while the device waits in ppoll with WaitMask(), so one that
// arrives between two waits ends the next wait at once.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const sigset_t& WaitMask() const { return waitMask_; }
    // The signal that asked to stop, or 0.
    int Caught() const;

private:
    sigset_t oldMask_{};
    sigset_t waitMask_{};
    struct sigaction oldActions_[3]{};
};
