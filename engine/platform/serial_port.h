#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "port_error.h"

namespace plat {

// The system's own number for an open line (a file descriptor on POSIX).
// Only for looking at; the SerialPort that opened it owns it.
using PortHandle = std::intptr_t;
inline constexpr PortHandle kInvalidPort = -1;

// What to open: a COM number, resolved to this machine's device, or a
// device path taken as it stands.
struct PortName {
    std::optional<int> comNumber;
    std::string path;
};

// "COM3", "com3" and "\\.\COM3" name COM 3; anything else is a path.
PortName ParsePortName(std::string_view name);

enum class Parity : std::uint8_t { kNone, kOdd, kEven };
enum class StopBits : std::uint8_t { kOne, kTwo };

// The modem control lines a board's reset may be wired to.
enum class ModemLine : std::uint8_t { kDtr, kRts };

// The line every open asks for. There is never any flow control.
struct LineConfig {
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 8;
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    bool raiseDtr = true;
    bool raiseRts = true;
};

// Why the last Read or Write of a line failed.
struct IoFailure {
    int osCode = 0;           // errno, or GetLastError() on Windows; 0 when the system gave none
    bool deviceGone = false;  // the device left: unplugged, or the other end closed
    std::string text;         // the system's words, or what happened when it gave none
};

// One serial line: open, configure, purge, read, wait, write, close. One
// implementation per platform; tests may install a wrapper that records or
// scripts calls.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device for this process alone. False when it is absent, busy
    // or refused; `error` then says which.
    virtual bool Open(const PortName& name, PortError& error) = 0;
    // Sets speed and framing, turns flow control off and raises DTR and RTS
    // as asked. False, with the cause, when the driver refuses the line.
    virtual bool Configure(const LineConfig& line, PortError& error) = 0;
    // Discards both queues and any I/O in flight.
    virtual void Purge() = 0;
    // Stores what is waiting, up to buf.size() bytes, without blocking. False
    // when the read fails, including a device that has gone away.
    virtual bool Read(std::span<std::uint8_t> buf, std::size_t& got) = 0;
    // True as soon as input is waiting (or the device hung up), false when
    // `ms` passed without; 0 only looks.
    virtual bool WaitReadable(std::uint32_t ms) = 0;
    // Writes all of `data` within `timeoutMs`, giving up within a few
    // milliseconds once `stop` is set. False when the write failed, ran out
    // of time or was stopped.
    virtual bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) = 0;
    // Raises or lowers one modem line of the open port. False, with the cause,
    // when the device has no such line (a pseudo-terminal) or refuses it.
    virtual bool SetModemLine(ModemLine line, bool raised, PortError& error) = 0;
    // Safe when nothing is open.
    virtual void Close() = 0;
    // The open line's system handle, kInvalidPort when closed.
    virtual PortHandle Handle() const = 0;
    // Why the last failed Read or Write failed; a line that cannot tell says nothing.
    virtual IoFailure LastIoFailure() const { return {}; }

protected:
    SerialPort() = default;
    SerialPort(const SerialPort&) = default;
    SerialPort& operator=(const SerialPort&) = default;
};

// A line of this machine's kind, not yet open.
std::unique_ptr<SerialPort> MakeSystemSerialPort();

// The process's own line on this machine.
SerialPort& SystemSerialPort();

// The line the link uses: the system's unless a test has installed another
// (nullptr restores the system's).
SerialPort& ActiveSerialPort();
void UseSerialPort(SerialPort* port);

}  // namespace plat
