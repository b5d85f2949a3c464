#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "platform/ports_for_all.h"

// Selectors read what Linux shows of USB devices in /sys.
#ifdef _WIN32
inline constexpr bool kSelectorsWork = false;
#else
inline constexpr bool kSelectorsWork = true;
#endif

// A --port value that picks ports by what they are rather than by name.
struct PortSelector {
    enum class Kind { kUsb, kSerial, kById };
    Kind kind;
    std::string value;  // "0403:6001", "A50285BI", "usb-FTDI_*"
};

// "usb=VID:PID", "serial=SERIAL", "by-id=GLOB"; nothing for any other value.
// A selector of a known kind with a bad value gives nothing and says why in `error`.
std::optional<PortSelector> ParseSelector(std::string_view text, std::string& error);

// Shell-style matching as fnmatch does it without flags: '*', '?', '[abc]',
// '[a-z]', '[!abc]', and '\' taking the next character as it is.
bool GlobMatches(std::string_view pattern, std::string_view text);

bool Selects(const PortSelector& selector, const plat::TakenPort& port);

// Whether the options pick ports by rule ('all' or a selector), so the ports
// may change while a station runs.
bool PicksPortsByRule(const CliOptions& options);

// The ports to run jobs on now: the ones named, in their order, then those
// that 'all' or a selector takes among `present`, each device once.
std::vector<std::string> ChoosePorts(const CliOptions& options, const std::vector<plat::TakenPort>& present);

// The words for what the rules asked for: "--port all", "--port usb=0403:6001".
std::string RuleText(const CliOptions& options);

// One line of --list-ports: a port and whether 'all' takes its device.
struct ListedPort {
    plat::ComPortInfo info;
    bool takenByAll = false;
};

// Every COM name's port, then the ports 'all' takes that no COM name shows
// (named as 'all' names them).
std::vector<ListedPort> PortsToList(const std::vector<plat::ComPortInfo>& comPorts,
                                    const std::vector<plat::TakenPort>& forAll);

// A station's look for ports that turned up since it started.
class PortWatch {
public:
    PortWatch(const CliOptions& options, const std::vector<std::string>& served);
    // The ports chosen now that were not chosen before, looked for at most
    // once a `period`; none at all when the ports were named.
    std::vector<std::string> Arrived(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    bool Watching() const { return watching_; }

private:
    const CliOptions& options_;
    bool watching_;
    std::vector<std::string> served_;
    std::chrono::steady_clock::time_point last_;
};
