#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.h"

// A real line of this machine with every step of opening, writing and
// closing written down. Polling calls (Read, WaitReadable) pass through
// unrecorded. A refusal of the line's configuration can be scripted.
class RecordingSerialPort final : public plat::SerialPort {
public:
    bool Open(const plat::PortName& name, plat::PortError& error) override;
    bool Configure(const plat::LineConfig& line, plat::PortError& error) override;
    void Purge() override;
    bool Read(std::span<std::uint8_t> buf, std::size_t& got) override;
    bool WaitReadable(std::uint32_t ms) override;
    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override;
    bool SetModemLine(plat::ModemLine line, bool raised, plat::PortError& error) override;
    void Close() override;
    plat::PortHandle Handle() const override;
    plat::IoFailure LastIoFailure() const override { return system_->LastIoFailure(); }

    // Modem lines that a pseudo-terminal lacks: from now on SetModemLine
    // succeeds without reaching the line, as on a real adapter.
    void ScriptModemLines() { modemLinesScripted_.store(true); }

    // The next Configure fails with this cause, without reaching the line.
    void RefuseConfigure(plat::PortError cause);

    // "Open COM3", "Open /dev/pts/4", "Configure", "Purge", "Write 6 in 5060 ms",
    // "DTR low at 1000 ms" (on the engine's clock), "Close", ...
    std::vector<std::string> Calls() const;
    std::vector<std::size_t> WriteSizes() const;
    // When each write began, on the engine's clock.
    std::vector<std::uint32_t> WriteTimes() const;
    std::optional<plat::LineConfig> LineConfigured() const;
    // Whether a Write is under way at this moment.
    bool Writing() const { return writing_.load(); }

private:
    void Log(std::string call);

    std::unique_ptr<plat::SerialPort> system_ = plat::MakeSystemSerialPort();
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::size_t> writes_;
    std::vector<std::uint32_t> writeTimes_;
    std::optional<plat::LineConfig> line_;
    std::optional<plat::PortError> configureRefusal_;
    std::atomic<bool> writing_{false};
    std::atomic<bool> modemLinesScripted_{false};
};

// Puts a port implementation under the engine for as long as it lives.
class ScopedSerialPort {
public:
    explicit ScopedSerialPort(plat::SerialPort& port) { plat::UseSerialPort(&port); }
    ~ScopedSerialPort() { plat::UseSerialPort(nullptr); }
    ScopedSerialPort(const ScopedSerialPort&) = delete;
    ScopedSerialPort& operator=(const ScopedSerialPort&) = delete;
};
