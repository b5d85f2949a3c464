#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// A port as the user named it, read once: "COM7" (any spelling a COM name
// has) or a device path. Each question about it is answered from what the
// system shows at the time it is asked, so a port that comes and goes (a
// USB adapter plugged in late) is seen as it is now.
class PortTarget {
public:
    // A COM name stands for its number; anything else is a device path.
    static PortTarget Named(std::string_view name);
    static PortTarget Com(int number);
    static PortTarget Path(std::string path);

    // "COM7", or the path as given.
    const std::string& Name() const { return name_; }
    // The COM number, or nothing for a device path.
    std::optional<int> ComNumber() const { return comNumber_; }
    // The device it opens now: the path itself, or the COM name's device
    // (empty when nothing answers to it).
    std::string DeviceNow() const;
    bool Present() const;
    // The serial number of the USB adapter behind it, empty when not known.
    std::string AdapterSerial() const;

private:
    PortTarget(std::string name, std::optional<int> comNumber) : name_(std::move(name)), comNumber_(comNumber) {}

    std::string name_;
    std::optional<int> comNumber_;
};

}  // namespace plat
