#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.h"

// The system's serial port with every step of opening, writing and closing
// written down. Polling calls (ClearError, Read, WaitReadable) pass through
// unrecorded. For the two steps a pseudo-terminal never refuses, a number of
// failures can be scripted.
class RecordingSerialPort final : public plat::SerialPort {
public:
    plat::PortHandle Create(const char* name) override;
    bool SetupQueues(plat::PortHandle h, std::uint32_t inBytes, std::uint32_t outBytes) override;
    bool Purge(plat::PortHandle h) override;
    bool GetTimeouts(plat::PortHandle h, plat::PortTimeouts& t) override;
    bool SetTimeouts(plat::PortHandle h, const plat::PortTimeouts& t) override;
    bool GetState(plat::PortHandle h, plat::PortState& s) override;
    bool SetState(plat::PortHandle h, const plat::PortState& s) override;
    void ClearError(plat::PortHandle h) override;
    bool Read(plat::PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) override;
    bool Write(plat::PortHandle h, std::span<const std::uint8_t> data) override;
    void WaitReadable(plat::PortHandle h, std::uint32_t micros) override;
    void Close(plat::PortHandle h) override;

    void FailSetupQueues(int times);
    void FailGetState(int times);

    // "Create <name>", "SetupQueues 8192 8192", "Purge", "Write 6", "Close", ...
    std::vector<std::string> Calls() const;
    std::vector<std::size_t> WriteSizes() const;
    std::optional<plat::PortTimeouts> TimeoutsSet() const;
    std::optional<plat::PortState> StateSet() const;

private:
    void Log(std::string call);

    plat::SerialPort& system_ = plat::SystemSerialPort();
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::size_t> writes_;
    std::optional<plat::PortTimeouts> timeouts_;
    std::optional<plat::PortState> state_;
    int setupQueuesFailures_ = 0;
    int getStateFailures_ = 0;
};

// Puts a port implementation under the engine for as long as it lives.
class ScopedSerialPort {
public:
    explicit ScopedSerialPort(plat::SerialPort& port) { plat::UseSerialPort(&port); }
    ~ScopedSerialPort() { plat::UseSerialPort(nullptr); }
    ScopedSerialPort(const ScopedSerialPort&) = delete;
    ScopedSerialPort& operator=(const ScopedSerialPort&) = delete;
};
