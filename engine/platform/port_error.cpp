/*
 * Turns a PortError into words: Cause picks a phrase by kind and appends the detail where one is
 * known, and Describe puts the device in front.
 */
#include "port_error.h"

namespace plat {

namespace {

std::string WithDetail(std::string words, const std::string& detail) {
    return detail.empty() ? words : words + ": " + detail;
}

}  // namespace

std::string PortError::Cause() const {
    switch (kind) {
    // With a detail, "not present: " and the detail replace the bare phrase.
    case PortErrorKind::kNoSuchDevice: return detail.empty() ? "no such device" : "not present: " + detail;
    // kGone appends the system's text, not the detail.
    case PortErrorKind::kGone: return WithDetail("the device has gone", text);
    case PortErrorKind::kInUse: return WithDetail("in use by another program", detail);
    case PortErrorKind::kPermissionDenied: return WithDetail("permission denied", detail);
    case PortErrorKind::kNotSerialPort: return "not a serial port";
    case PortErrorKind::kOther:
    case PortErrorKind::kNone: break;
    }
    // kOther and kNone fall back to the system's text, or "failed" when it is empty, followed by
    // any detail.
    return WithDetail(text.empty() ? "failed" : text, detail);
}

std::string PortError::Describe() const { return device.empty() ? Cause() : device + ": " + Cause(); }

}  // namespace plat
