#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The Wine stage joins two COM ports with a pseudo-terminal relay: the
// program under test opens COM5, and the test plays the device on COM6.
inline constexpr int kHostCom = 5;
inline constexpr int kDeviceCom = 6;

using Bytes = std::vector<std::uint8_t>;

// The device's end of the pair, driven with the Win32 calls directly rather
// than through the engine, so that a mistake in the engine's port layer
// cannot hide behind the same mistake on the device's side.
class DevicePort {
public:
    explicit DevicePort(int comNumber);
    ~DevicePort();
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    // Up to `count` bytes: fewer only when `limitMs` ran out first.
    Bytes Read(std::size_t count, DWORD limitMs);
    // Everything that arrives within `ms`.
    Bytes Drain(DWORD ms);
    bool Write(std::span<const std::uint8_t> bytes);

private:
    HANDLE handle_;
};

// Bytes waiting in the input queue of an open port, as ClearCommError
// reports them.
DWORD QueuedInput(HANDLE port);
