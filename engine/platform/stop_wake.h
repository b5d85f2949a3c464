#pragma once

namespace plat {

// Ends the download worker's wait for input or its pause at once, so that a
// stop is seen as soon as it is asked for rather than at the next poll. Safe
// to call from a signal handler. Where the system cannot wake a wait
// (Windows' timed reads), that wait stays short instead.
void WakeWaits();

}  // namespace plat
