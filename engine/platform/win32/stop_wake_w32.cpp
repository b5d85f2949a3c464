// Windows: an auto-reset event ends a pause at once. A read waits at most
// 10 ms (its COMMTIMEOUTS), so the worker sees the stop flag that often
// without being woken there.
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
