#pragma once

#include <functional>

namespace plat {

// Starts `proc` on a new thread that nobody joins. False when the system
// cannot create a thread.
bool StartDetachedThread(std::function<void()> proc);

}  // namespace plat
