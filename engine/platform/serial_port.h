#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plat {

// An open serial device: a file descriptor on POSIX, a HANDLE on Windows.
using PortHandle = std::intptr_t;
inline constexpr PortHandle kInvalidPort = -1;

// Time-outs of an open port, in the Windows COMMTIMEOUTS sense. All zero
// read fields with an interval of kReadReturnAtOnce make reads non-blocking.
struct PortTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};
inline constexpr std::uint32_t kReadReturnAtOnce = 0xFFFFFFFF;

inline constexpr std::uint8_t kDtrControlEnable = 1;
inline constexpr std::uint8_t kRtsControlEnable = 1;

// Line state in the terms of a Windows DCB. `native` carries the state the
// OS reported, so that a read-modify-write keeps every field we do not set.
struct PortState {
    std::uint32_t baudRate = 0;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 0;    // 0 none, 1 odd, 2 even
    std::uint8_t stopBits = 0;  // 0 one, 2 two
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    char xonChar = 0;
    char xoffChar = 0;
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    std::uint8_t fDtrControl = 0;
    std::uint8_t fRtsControl = 0;
    bool fOutX = false;
    bool fInX = false;
    alignas(8) std::byte native[128]{};
};

// What the serial link needs of the operating system, one call per step of
// opening, using and closing a port. One implementation per platform; tests
// may install a wrapper that records or scripts calls.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens a device for exclusive read/write; "COMn" names are resolved to
    // the machine's device. kInvalidPort when absent, busy or refused.
    virtual PortHandle Create(const char* name) = 0;
    virtual bool SetupQueues(PortHandle h, std::uint32_t inBytes, std::uint32_t outBytes) = 0;
    // Aborts pending I/O and discards both queues.
    virtual bool Purge(PortHandle h) = 0;
    virtual bool GetTimeouts(PortHandle h, PortTimeouts& t) = 0;
    virtual bool SetTimeouts(PortHandle h, const PortTimeouts& t) = 0;
    virtual bool GetState(PortHandle h, PortState& s) = 0;
    virtual bool SetState(PortHandle h, const PortState& s) = 0;
    // Clears line errors so that I/O can go on.
    virtual void ClearError(PortHandle h) = 0;
    // Stores what is waiting, up to buf.size() bytes, without blocking. False
    // when the read fails, including a device that has gone away.
    virtual bool Read(PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) = 0;
    // Writes everything within the port's write time-out. False on failure.
    virtual bool Write(PortHandle h, std::span<const std::uint8_t> data) = 0;
    // Returns when input is waiting, the device hung up, or `micros` passed.
    virtual void WaitReadable(PortHandle h, std::uint32_t micros) = 0;
    virtual void Close(PortHandle h) = 0;

protected:
    SerialPort() = default;
    SerialPort(const SerialPort&) = default;
    SerialPort& operator=(const SerialPort&) = default;
};

// This machine's serial devices.
SerialPort& SystemSerialPort();

// The port implementation the link uses: the system's unless a test has
// installed another (nullptr restores the system's).
SerialPort& ActiveSerialPort();
void UseSerialPort(SerialPort* port);

}  // namespace plat
