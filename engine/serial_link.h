#pragma once

#include <cstdint>
#include <span>

#include "download_owner.h"
#include "platform/port_error.h"
#include "platform/serial_port.h"

// The system handle of the process's one serial port, used only by the
// download worker; kInvalidPort when none is open.
extern plat::PortHandle g_hComm;

inline constexpr std::uint32_t kCommWriteMsPerByte = 10;
inline constexpr std::uint32_t kCommWriteConstantMs = 5000;
// A read that finds nothing waits for a byte at most this long, and never past
// its time limit, before it looks at the stop flag and the time again. A byte
// or a stop (RequestStop) ends the wait at once, so the length only sets how
// seldom an idle worker wakes.
inline constexpr std::uint32_t kCommPollPauseMs = 100;
inline constexpr std::uint32_t kFinishPortPauseMs = 50;
// <windows.h> defines both as macros with the same values.
#ifndef NOPARITY
inline constexpr std::uint8_t NOPARITY = 0;
#endif
#ifndef ONESTOPBIT
inline constexpr std::uint8_t ONESTOPBIT = 0;
#endif

// 1 when the port is open and configured, 0 otherwise (g_hComm stays invalid).
// The name is a device path or a COM name; parity 0 none, 1 odd, 2 even;
// stop bits 0 one, 2 two.
int OpenComm(const char* name, std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits);

// Opens COM<portNumber>: 0 when open, 0xFF otherwise.
std::uint8_t OpenPort(int portNumber, std::uint32_t baud);

// Opens a device named by path (or COM name): 0 when open, 0xFF otherwise.
std::uint8_t OpenPortByName(const char* name, std::uint32_t baud);

// Why the last open failed; kind kNone after a successful open.
const plat::PortError& LastOpenError();

// Safe to call with no port open.
void ClosePort();

// The end of every job: a short pause so the last bytes leave, then close.
void FinishPort();

// 0 on success, ERR_TX when a write failed, 1 for an empty write. The first
// byte always goes out alone, then the rest, each within 10 ms per byte plus
// 5 s. A write that ends short is ERR_TX, never a success; one the device
// does not take ends early, with ERR_TX, once the stop flag is set.
std::uint8_t CommWrite(std::span<const std::uint8_t> data);

// Reads exactly buf.size() bytes within timeoutMs of the call.
// 0, ERR_STOPPED when the stop flag was seen, ERR_RX_TIMEOUT when the time ran
// out or the port read failed. The owner gets the message box of a failed read.
std::uint8_t CommRead(IDownloadOwner* owner, std::span<std::uint8_t> buf, std::uint32_t timeoutMs);

// What the last CommRead saw beside its result: the bytes it stored, and
// whether the port itself failed.
struct ReadFacts {
    std::size_t received = 0;
    bool portFailed = false;
    plat::IoFailure failure;  // when portFailed
};
const ReadFacts& LastReadFacts();

// Why the last failed CommWrite failed.
const plat::IoFailure& LastWriteFailure();

// Sleeps `ms`, or less once the stop flag is set.
void PauseUnlessStopped(std::uint32_t ms);
