/*
 * Defines the shared stop and busy flags; RequestStop raises stop and wakes the worker's wait.
 */
#include "job_flags.h"

#include "platform/stop_wake.h"

std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bBusy{false};

void RequestStop() {
    g_bStop.store(true);
    plat::WakeWaits();
}
