#pragma once

#include <string>
#include <vector>

#include "com_names.h"

namespace plat {

// A port that `--port all` takes, by the name a job opens it with.
struct TakenPort {
    std::string name;    // "COM3" for a link of the port folder, "/dev/serial/by-id/usb-FTDI_..." or "/dev/ttyACM0"
    std::string device;  // what it opens now: "/dev/ttyUSB0"
    UsbAttributes usb;
};

// The ports present that stand for boards to load: on Linux the port
// folder's links and the USB serial adapters, each device once, not the
// on-board UARTs (those are named explicitly). An adapter goes by its
// /dev/serial/by-id name where udev made one, so the name stays with the
// adapter when it is plugged in again and gets another ttyUSB number. On
// Windows every COM port present.
std::vector<TakenPort> PortsForAll();

}  // namespace plat
