// The fast clock's input probe on Windows: input waiting on a port is what
// ClearCommError reports in the input queue.
#include <windows.h>

#include "fake_clock.h"

bool FakeClock::InputWaiting(plat::PortHandle h) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(reinterpret_cast<HANDLE>(h), &errors, &status) != FALSE && status.cbInQue > 0;
}
