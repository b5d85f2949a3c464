/*
 * Decides which serial ports a run serves. Each --port value is a plain name, the word for all
 * ports, or a selector (usb=, serial=, by-id=) matched against the USB facts of present ports.
 * Devices are compared by canonical path, so two spellings of one device are served once.
 * ChoosePorts serves the start of a run, and PortWatch calls it again at most once a period to
 * find ports that turned up later. PortsToList merges the same view of ports for listing.
 */
#include "ports/port_selection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/port_target.h"

namespace {

// Often enough that a board plugged in is served at once to its operator's eye.
constexpr auto kLookPeriod = std::chrono::seconds(1);

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Exactly four hex digits in either case: "0403" passes, while "403" and "04g3" do not.
bool IsHexId(std::string_view text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The device a port opens now, the same for every spelling of its path.
std::string DeviceOf(const std::string& device) {
    // canonical resolves links and relative parts. When it fails, for example because the path is
    // missing, the path is returned as given and compares by spelling only.
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(device, ec);
    return ec ? device : canonical.string();
}

bool TakenByRule(const std::string& port) {
    std::string error;
    // A value counts as a rule when it is 'all', a valid selector, or a selector of a known kind
    // with a bad value (error set). ParseSelector leaves error empty for a plain name.
    return port == kAllPorts || ParseSelector(port, error).has_value() || !error.empty();
}

// One bracket expression at the start of `pattern` (just after '['), against `c`.
// Gives where the expression ends, or npos when it is not closed.
std::size_t MatchBracket(std::string_view pattern, char c, bool& matched) {
    // i indexes the pattern just after '['. The first character, even ']', is taken as a member,
    // so "[]a]" holds ']' and 'a'.
    std::size_t i = 0;
    const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) {
        ++i;
    }
    bool found = false;
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) {
            low = pattern[++i];
        }
        char high = low;
        // A range needs a '-' followed by anything but ']'. Tracing "a-c]" against 'b': low is
        // 'a', high is 'c', found is true, and the function returns 4, which is just past ']'.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            i += 2;
        }
        found = found || (low <= c && c <= high);
        ++i;
    }
    // Running out before a closing ']' means the bracket is not closed.
    if (i >= pattern.size()) {
        return std::string_view::npos;
    }
    // found differs from negate exactly when the bracket matches, so "[!a]" matches 'b' and not
    // 'a'.
    matched = found != negate;
    return i + 1;
}

}  // namespace

std::optional<PortSelector> ParseSelector(std::string_view text, std::string& error) {
    const std::size_t equals = text.find('=');
    // With no '=' the value is a plain port name: nothing is returned and error is untouched. An
    // unknown key such as "foo=bar" is also returned as nothing, so it too is treated as a name.
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view key = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (key == "usb") {
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos || !IsHexId(value.substr(0, colon)) || !IsHexId(value.substr(colon + 1))) {
            error = "invalid selector '" + std::string(text) + "': give usb=VID:PID in hex, as 0403:6001";
            return std::nullopt;
        }
        // VID:PID is stored lower-case, and Selects lower-cases the port's ids, so "usb=0403:600A"
        // matches 600a.
        return PortSelector{PortSelector::Kind::kUsb, Lower(value)};
    }
    if (key == "serial" || key == "by-id") {
        if (value.empty()) {
            error = "invalid selector '" + std::string(text) + "': " + std::string(key) + "= needs a value";
            return std::nullopt;
        }
        // serial and by-id values are kept as given. Selects compares serial exactly and treats
        // by-id as a glob.
        return PortSelector{key == "serial" ? PortSelector::Kind::kSerial : PortSelector::Kind::kById,
                            std::string(value)};
    }
    return std::nullopt;
}

// Tracing "a*c" against "abbc": 'a' matches, then '*' records p=1 and t=1 and first takes nothing.
// 'c' fails on 'b' twice, each time the star takes one more character, and finally 'c' matches
// 'c'. The pattern ends with the text, so the result is true.
bool GlobMatches(std::string_view pattern, std::string_view text) {
    // Where to go on after the last '*': one more text character taken by it.
    std::size_t starAt = std::string_view::npos;
    std::size_t starText = 0;
    std::size_t p = 0;
    std::size_t t = 0;
    while (t < text.size()) {
        bool step = false;
        // next defaults to one past this pattern character; brackets and escapes move it further.
        std::size_t next = p + 1;
        // When the pattern is used up but text remains, step stays false and only backtracking to
        // the last '*' can continue.
        if (p < pattern.size()) {
            switch (pattern[p]) {
            case '*':
                starAt = p++;
                starText = t;
                // Nothing in the text is consumed, so the star first tries matching zero
                // characters.
                continue;
            case '?': step = true; break;
            case '[': {
                bool matched = false;
                const std::size_t length = MatchBracket(pattern.substr(p + 1), text[t], matched);
                if (length == std::string_view::npos) {
                    step = text[t] == '[';  // an unclosed '[' is itself
                } else {
                    step = matched;
                    next = p + 1 + length;
                }
                break;
            }
            case '\\':
                if (p + 1 < pattern.size()) {
                    step = pattern[p + 1] == text[t];
                    next = p + 2;
                    break;
                }
                // A trailing backslash matches a literal backslash.
                step = text[t] == '\\';
                break;
            default: step = pattern[p] == text[t]; break;
            }
        }
        if (step) {
            p = next;
            ++t;
        } else if (starAt != std::string_view::npos) {
            // Backtracking: the last star takes one more text character, and matching resumes just
            // after that star.
            p = starAt + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool Selects(const PortSelector& selector, const plat::TakenPort& port) {
    switch (selector.kind) {
    case PortSelector::Kind::kUsb:
        // An empty vid never matches, so a port without USB facts is never taken by usb=.
        return !port.usb.vid.empty() && Lower(port.usb.vid) + ":" + Lower(port.usb.pid) == selector.value;
    case PortSelector::Kind::kSerial: return !port.usb.serial.empty() && port.usb.serial == selector.value;
    case PortSelector::Kind::kById: return !port.usb.byId.empty() && GlobMatches(selector.value, port.usb.byId);
    }
    return false;
}

bool PicksPortsByRule(const CliOptions& options) {
    return std::any_of(options.ports.begin(), options.ports.end(),
                       [](const std::string& port) { return TakenByRule(port); });
}

// Named ports come first in their given order, each with its device noted when it resolves now.
// Then each present port taken by 'all' or any selector is added, unless its canonical device or
// its name is already chosen.
std::vector<std::string> ChoosePorts(const CliOptions& options, const std::vector<plat::TakenPort>& present) {
    std::vector<std::string> chosen;
    std::vector<std::string> devices;
    bool all = false;
    std::vector<PortSelector> selectors;
    for (const std::string& port : options.ports) {
        std::string error;
        if (port == kAllPorts) {
            all = true;
        } else if (std::optional<PortSelector> selector = ParseSelector(port, error)) {
            selectors.push_back(std::move(*selector));
        } else {
            chosen.push_back(port);
            // A named port whose device does not exist now is still chosen, but it adds no device
            // for the duplicate check.
            if (const std::string device = plat::PortTarget::Named(port).DeviceNow(); !device.empty()) {
                devices.push_back(DeviceOf(device));
            }
        }
    }
    for (const plat::TakenPort& port : present) {
        const bool taken = all || std::any_of(selectors.begin(), selectors.end(),
                                              [&](const PortSelector& s) { return Selects(s, port); });
        const std::string device = DeviceOf(port.device);
        if (taken && std::find(devices.begin(), devices.end(), device) == devices.end() &&
            std::find(chosen.begin(), chosen.end(), port.name) == chosen.end()) {
            chosen.push_back(port.name);
            devices.push_back(device);
        }
    }
    return chosen;
}

std::string RuleText(const CliOptions& options) {
    std::string text;
    for (const std::string& port : options.ports) {
        if (TakenByRule(port)) {
            // Values are joined with spaces, as in "--port all --port usb=0403:6001".
            text += (text.empty() ? "--port " : " --port ") + port;
        }
    }
    return text;
}

// Each COM port is flagged by whether its canonical device is among those 'all' takes. Ports from
// 'all' that no COM entry shows are appended, flagged as taken, with a fixed description.
std::vector<ListedPort> PortsToList(const std::vector<plat::ComPortInfo>& comPorts,
                                    const std::vector<plat::TakenPort>& forAll) {
    std::vector<std::string> takenDevices;
    for (const plat::TakenPort& port : forAll) {
        takenDevices.push_back(DeviceOf(port.device));
    }
    const auto taken = [&](const std::string& device) {
        return std::find(takenDevices.begin(), takenDevices.end(), DeviceOf(device)) != takenDevices.end();
    };
    std::vector<ListedPort> listed;
    std::vector<std::string> shown;
    for (const plat::ComPortInfo& port : comPorts) {
        listed.push_back({port, taken(port.device)});
        shown.push_back(DeviceOf(port.device));
    }
    for (const plat::TakenPort& port : forAll) {
        if (std::find(shown.begin(), shown.end(), DeviceOf(port.device)) == shown.end()) {
            listed.push_back({{port.name, port.device, "USB serial adapter", port.usb}, true});
        }
    }
    return listed;
}

// watching_ is fixed at construction. served_ is a copy, so ports added later do not change the
// caller's list.
PortWatch::PortWatch(const CliOptions& options, const std::vector<std::string>& served)
    : options_(options),
      watching_(PicksPortsByRule(options)),
      served_(served),
      last_(std::chrono::steady_clock::now()) {}

std::vector<std::string> PortWatch::Arrived(std::chrono::steady_clock::time_point now) {
    // last_ starts at construction, so the first look comes a full period later.
    if (!watching_ || now - last_ < kLookPeriod) {
        return {};
    }
    last_ = now;
    std::vector<std::string> arrived;
    // Ports are chosen again from scratch, and each one not yet served is returned once and
    // remembered. Since served_ only grows, a port that leaves and comes back is not returned
    // again.
    for (std::string& port : ChoosePorts(options_, plat::PortsForAll())) {
        if (std::find(served_.begin(), served_.end(), port) == served_.end()) {
            served_.push_back(port);
            arrived.push_back(std::move(port));
        }
    }
    return arrived;
}
