#include "../ports_for_all.h"

namespace plat {

// Windows names no on-board UART apart from an adapter: every COM port counts.
std::vector<TakenPort> PortsForAll() {
    std::vector<TakenPort> ports;
    for (ComPortInfo& port : ListComPorts()) {
        ports.push_back({port.comName, std::move(port.device), std::move(port.usb)});
    }
    return ports;
}

}  // namespace plat
