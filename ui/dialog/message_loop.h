#pragma once

#include <chrono>
#include <functional>

namespace dlg {

// Handles the window thread's messages until `done` returns true or `limit`
// has passed; true when `done` was reached. For waiting on another thread
// that may still need the window thread meanwhile.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace dlg
