#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hex_bytes.h"

// Bytes that crossed the line in one read or write of the device.
struct Crossing {
    enum class Way { kToDevice, kToHost };
    Way way;
    Bytes bytes;
    bool operator==(const Crossing&) const = default;
};

// Long enough for any host under a sanitizer; reached only when a test fails.
inline constexpr std::chrono::milliseconds kDeviceWait{5000};

// The device's end of a pseudo-terminal, in raw mode before the engine opens
// the other end (SlavePath). A script may run on the device's own thread;
// every byte it reads or writes goes into the transcript in order.
class PtyDevice {
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

    // Exactly n bytes from the host, or fewer when `limit` passes or the host
    // closes its end first.
    Bytes Read(std::size_t n, std::chrono::milliseconds limit = kDeviceWait);
    // One frame, sized by its length field; shorter when it did not come whole.
    Bytes ReadFrame(std::chrono::milliseconds limit = kDeviceWait);
    void Write(std::span<const std::uint8_t> bytes);

    // What the host sent that no script read. Meant for after the host has
    // closed the port, when the pseudo-terminal still holds those bytes.
    Bytes Leftover();

    // The device goes away as when an adapter is pulled out. The descriptor
    // number stays taken (by /dev/null), so counts of open descriptors hold.
    void Unplug();

    void Run(std::function<void(PtyDevice&)> script);
    void Join();

    std::vector<Crossing> Transcript() const;

    // Whether the device has nothing to do until the host acts: no script
    // runs, or it waits for bytes with everything the host wrote taken and
    // everything it wrote read by the host. Given the host's counts of bytes
    // written and read.
    bool AwaitsHost(std::uint64_t hostWrote, std::uint64_t hostRead) const;

private:
    // The device's end itself, one file per platform (pty_device_posix.cpp,
    // tests/windows/pty_device_w32.cpp), which also holds the constructor,
    // the destructor, Leftover, Unplug and Join. Neither of these records.
    Bytes ReadRaw(std::size_t n, std::chrono::steady_clock::time_point deadline);
    // How many of `bytes` went out.
    std::size_t WriteRaw(std::span<const std::uint8_t> bytes);

    void Record(Crossing::Way way, std::span<const std::uint8_t> bytes);

    int master_ = -1;
    std::string slavePath_;
    mutable std::mutex mutex_;
    std::vector<Crossing> transcript_;
    std::thread script_;
    // Bytes taken from the host and sent to it. A read is counted when it
    // returns, after waiting_ is cleared, so a device that has just taken
    // bytes never looks idle.
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> scriptDone_{true};
};
