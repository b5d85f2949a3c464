/*
 * Turns a port's facts into text in three forms: a one-line identity, a space-separated key=value
 * line, and a JSON object with the same facts.
 */
#include "report/port_text.h"

#include "report/json_line.h"

namespace {

// Values with spaces are quoted so that the line splits at its spaces.
std::string Field(const char* key, const std::string& value) {
    // An empty value drops the whole field, key included.
    if (value.empty()) {
        return {};
    }
    // A value with a space or a quote is written as a JSON string, for example product="FT232R USB
    // UART".
    const bool quote = value.find(' ') != std::string::npos || value.find('"') != std::string::npos;
    return std::string(" ") + key + "=" + (quote ? JsonString(value) : value);
}

std::string UsbId(const plat::UsbAttributes& usb) {
    // Empty only when both parts are; with one part missing it still gives, for example, "0403:".
    return usb.vid.empty() && usb.pid.empty() ? std::string() : usb.vid + ":" + usb.pid;
}

}  // namespace

std::string PortIdentity(const plat::ComPortInfo& port) {
    // The USB product wins over the description, and the serial joins with ", " only when
    // something comes before it.
    std::string about = port.usb.product.empty() ? port.description : port.usb.product;
    if (!port.usb.serial.empty()) {
        about += (about.empty() ? "" : ", ") + std::string("serial ") + port.usb.serial;
    }
    return port.comName + " is " + port.device + (about.empty() ? "" : " (" + about + ")");
}

std::string PortListLine(const plat::ComPortInfo& port, bool takenByAll) {
    const plat::UsbAttributes& usb = port.usb;
    return port.comName + " " + port.device + Field("by-id", usb.byId) + Field("usb", UsbId(usb)) +
           Field("manufacturer", usb.manufacturer) + Field("product", usb.product) + Field("serial", usb.serial) +
           Field("about", port.description) + Field("all", takenByAll ? "yes" : "");
}

std::string PortJsonLine(const plat::ComPortInfo& port, bool takenByAll) {
    const plat::UsbAttributes& usb = port.usb;
    // Unlike the list line, every key is written, even with an empty value.
    return JsonLine()
        .Add("event", "port")
        .Add("port", port.comName)
        .Add("device", port.device)
        .Add("by_id", usb.byId)
        .Add("usb", UsbId(usb))
        .Add("manufacturer", usb.manufacturer)
        .Add("product", usb.product)
        .Add("serial", usb.serial)
        .Add("about", port.description)
        .Add("all", takenByAll)
        .Text();
}
