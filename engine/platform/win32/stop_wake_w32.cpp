// Windows: an auto-reset event. A pause, a wait for input and a write's wait
// (overlapped I/O) all wait on it, so a stop ends each of them at once.
#include "stop_wake_w32.h"

#include "../stop_wake.h"

namespace plat {
namespace {

struct WakeEventHolder {
    // Made before main, so that a console control handler never creates it.
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WakeEventHolder() = default;
    ~WakeEventHolder() {
        if (event != nullptr) {
            ::CloseHandle(event);
        }
    }
    WakeEventHolder(const WakeEventHolder&) = delete;
    WakeEventHolder& operator=(const WakeEventHolder&) = delete;
};

WakeEventHolder s_wake;

}  // namespace

void WakeWaits() {
    if (s_wake.event != nullptr) {
        ::SetEvent(s_wake.event);
    }
}

HANDLE WakeEvent() { return s_wake.event; }

}  // namespace plat
