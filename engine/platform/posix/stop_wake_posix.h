#pragma once

namespace plat {

// The read end of the wake-up pipe: readable after WakeWaits.
int WakeFd();

// Empties the pipe, so that one wake-up ends one wait.
void DrainWakes();

}  // namespace plat
