#pragma once

namespace plat {

// Ends the download worker's wait for input, its pause or a write the device
// does not take at once, so that a stop is seen as soon as it is asked for
// rather than at the next poll. Safe to call from a signal handler.
void WakeWaits();

}  // namespace plat
