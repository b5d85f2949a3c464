#include "reset_pulse.h"

#include <string>

#include "platform/clock.h"

bool PulseReset(plat::SerialPort& port, plat::ModemLine line, plat::PortError& error) {
    const char* name = line == plat::ModemLine::kDtr ? "DTR" : "RTS";
    if (!port.SetModemLine(line, false, error)) {
        error.text = std::string("cannot pulse ") + name + " for the reset: " + error.text +
                     " (the device has no such line, as a pseudo-terminal)";
        return false;
    }
    plat::ActiveClock().Sleep(kResetLowMs);
    if (!port.SetModemLine(line, true, error)) {
        error.text = std::string("cannot raise ") + name + " again after the reset: " + error.text;
        return false;
    }
    plat::ActiveClock().Sleep(kResetSettleMs);
    return true;
}
