#include <atomic>

#include "clock.h"
#include "serial_port.h"

// Which implementation the engine talks to. Tests swap these between runs,
// never while a download is in progress.
namespace plat {
namespace {
std::atomic<SerialPort*> g_activePort{nullptr};
std::atomic<Clock*> g_activeClock{nullptr};
}  // namespace

SerialPort& SystemSerialPort() {
    static const std::unique_ptr<SerialPort> port = MakeSystemSerialPort();
    return *port;
}

SerialPort& ActiveSerialPort() {
    SerialPort* port = g_activePort.load();
    return port != nullptr ? *port : SystemSerialPort();
}

void UseSerialPort(SerialPort* port) { g_activePort.store(port); }

Clock& ActiveClock() {
    Clock* clock = g_activeClock.load();
    return clock != nullptr ? *clock : SystemClock();
}

void UseClock(Clock* clock) { g_activeClock.store(clock); }

}  // namespace plat
