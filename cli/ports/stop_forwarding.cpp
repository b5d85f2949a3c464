#include "ports/stop_forwarding.h"

#include <chrono>
#include <thread>

#include "job_flags.h"

namespace {

// Short enough that a stop feels instant, long enough to cost nothing.
constexpr auto kStopPollPeriod = std::chrono::milliseconds(50);

}  // namespace

void ForwardStop(LiveChildren& live, const std::function<bool()>& finished) {
    while (!finished()) {
        if (g_bStop.load()) {
            live.StopAll();
        }
        std::this_thread::sleep_for(kStopPollPeriod);
    }
}
