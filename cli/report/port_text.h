#pragma once

#include <string>

#include "platform/com_names.h"

// "COM1 is /dev/ttyUSB0 (FT232R USB UART, serial A10K3XYZ)"
std::string PortIdentity(const plat::ComPortInfo& port);

// One line of --list-ports: COM name, device path, then what the system
// knows, each as key=value ("by-id=", "usb=0403:6001", "manufacturer=",
// "product=", "serial=", "about="), and "all=yes" for a port that
// '--port all' takes.
std::string PortListLine(const plat::ComPortInfo& port, bool takenByAll = false);

// The same facts as one JSON object with "event":"port"; "all" is true or false.
std::string PortJsonLine(const plat::ComPortInfo& port, bool takenByAll = false);
