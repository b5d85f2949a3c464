#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serial_port.h"

// One write of the host: how many bytes, and when on the engine's clock.
struct TimedWrite {
    std::size_t bytes = 0;
    std::uint32_t at = 0;
    bool operator==(const TimedWrite&) const = default;
};

// A real line of this machine that counts the bytes the host writes and
// reads, so a test clock can tell whether the device still owes it bytes,
// and notes when each write happened.
class CountingSerialPort final : public plat::SerialPort {
public:
    bool Open(const plat::PortName& name, plat::PortError& error) override { return system_->Open(name, error); }
    bool Configure(const plat::LineConfig& line, plat::PortError& error) override {
        return system_->Configure(line, error);
    }
    void Purge() override { system_->Purge(); }
    bool Read(std::span<std::uint8_t> buf, std::size_t& got) override;
    bool WaitReadable(std::uint32_t ms) override { return system_->WaitReadable(ms); }
    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override;
    bool SetModemLine(plat::ModemLine line, bool raised, plat::PortError& error) override {
        return system_->SetModemLine(line, raised, error);
    }
    void Close() override { system_->Close(); }
    plat::PortHandle Handle() const override { return system_->Handle(); }
    plat::IoFailure LastIoFailure() const override { return system_->LastIoFailure(); }

    std::uint64_t Written() const { return written_.load(); }
    std::uint64_t ReadCount() const { return read_.load(); }
    std::vector<TimedWrite> Writes() const;

private:
    std::unique_ptr<plat::SerialPort> system_ = plat::MakeSystemSerialPort();
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    mutable std::mutex mutex_;
    std::vector<TimedWrite> writes_;
};
