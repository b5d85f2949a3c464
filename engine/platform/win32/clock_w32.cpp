// The engine's milliseconds and sleeps on Windows: the system tick counter,
// which wraps after 49.7 days exactly as the link's arithmetic expects.
#include <windows.h>

#include "../clock.h"
#include "stop_wake_w32.h"

namespace plat {
namespace {

class Win32Clock final : public Clock {
public:
    std::uint32_t TickCount() override { return ::GetTickCount(); }

    void Sleep(std::uint32_t ms) override { ::Sleep(ms); }

    void Pause(std::uint32_t ms) override { ::WaitForSingleObject(WakeEvent(), ms); }

    void WaitInput(SerialPort& port, std::uint32_t ms) override { port.WaitReadable(ms); }
};

}  // namespace

Clock& SystemClock() {
    static Win32Clock clock;
    return clock;
}

}  // namespace plat
