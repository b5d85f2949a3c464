#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "unique_fd.h"

// A new pseudo-terminal's master, raw and non-blocking, and the path a host
// opens (the slave). With nothing else holding the slave, the master sees a
// hangup whenever the last host closes the path.
struct RawPseudoTerminal {
    UniqueFd master;
    std::string slavePath;
};

// A new pseudo-terminal, or nothing with the reason in `error`.
std::optional<RawPseudoTerminal> OpenRawPseudoTerminal(std::string& error);

// The device's own end of a pseudo-terminal (the master) and the path a host
// opens (the slave). The line is raw before anyone can open the path, and the
// device keeps a slave descriptor of its own, so a host closing and reopening
// the path never makes the master see a hangup between sessions.
class PseudoTerminal {
public:
    // A new pseudo-terminal, or nothing with the reason in `error`.
    static std::optional<PseudoTerminal> Open(std::string& error);

    int Master() const { return master_.Get(); }
    const std::string& SlavePath() const { return slavePath_; }

    // Bytes written by the device that no host has read yet.
    std::size_t Unread() const;

    // Lifts the exclusive mark (TIOCEXCL) a host may have left. A real port
    // drops it on its last close, but the device's own descriptor keeps this
    // terminal open, so a host killed while holding the mark would lock out
    // every later host that is not root.
    void ClearExclusive() const;

    // Closes both ends, as when an adapter is unplugged.
    void Close();

private:
    PseudoTerminal() = default;

    UniqueFd master_;
    UniqueFd ownSlave_;
    std::string slavePath_;
};
