#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "stop_signals.h"
#include "virtual_device.h"
#include "wake_timer.h"

// Runs every device in one ppoll loop until all have stopped or a signal
// asks to stop. A device that stops is closed at once (its links removed);
// the others go on.
class DeviceLoop {
public:
    DeviceLoop(std::vector<std::unique_ptr<VirtualDevice>> devices, WakeTimer timer, const StopSignals& signals,
               bool once, std::ostream& log);

    // Returns the exit status: the worst of the devices' own.
    int Run();

private:
    void Stop(std::size_t index, int status);

    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    WakeTimer timer_;
    const StopSignals& signals_;
    bool once_;
    std::ostream& log_;
    std::size_t running_;
    int status_ = 0;
};
