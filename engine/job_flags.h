#pragma once

#include <atomic>

// Flags shared between the thread that drives the user interface and the
// download worker. Both are single bytes that are only set or cleared.
extern std::atomic<bool> g_bStop;  // the operator asked to stop
extern std::atomic<bool> g_bBusy;  // a worker is running a download

static_assert(std::atomic<bool>::is_always_lock_free, "g_bStop is set from a signal handler");

// What Stop does: sets g_bStop and wakes the worker's wait for input, so the
// job ends with "User Stop!" at once. Safe to call from a signal handler.
void RequestStop();
