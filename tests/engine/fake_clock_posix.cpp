// The fast clock's input probe on POSIX: poll says whether the port is readable.
#include "fake_clock.h"

#include <poll.h>

bool FakeClock::InputWaiting(plat::PortHandle h) {
    pollfd p{static_cast<int>(h), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}
