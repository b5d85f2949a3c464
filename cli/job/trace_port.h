#pragma once

#include <chrono>

#include "platform/serial_port.h"

// The system's serial port with every byte that crosses it written to
// standard error in hex, stamped with the seconds since the trace began, to
// the microsecond so that the host's own reaction can be read off it:
// "  0.012034 > 5A" for bytes sent, "  0.063101 < 45 4C" for bytes received.
class TracePort final : public plat::SerialPort {
public:
    explicit TracePort(plat::SerialPort& inner) : inner_(inner) {}

    bool Open(const plat::PortName& name, plat::PortError& error) override;
    bool Configure(const plat::LineConfig& line, plat::PortError& error) override {
        return inner_.Configure(line, error);
    }
    void Purge() override { inner_.Purge(); }
    bool Read(std::span<std::uint8_t> buf, std::size_t& got) override;
    bool WaitReadable(std::uint32_t ms) override { return inner_.WaitReadable(ms); }
    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override;
    bool SetModemLine(plat::ModemLine line, bool raised, plat::PortError& error) override;
    void Close() override;
    plat::PortHandle Handle() const override { return inner_.Handle(); }
    plat::IoFailure LastIoFailure() const override { return inner_.LastIoFailure(); }

private:
    double Seconds() const;
    void Line(double seconds, const char* direction, std::span<const std::uint8_t> bytes) const;
    void Note(const std::string& text) const;

    plat::SerialPort& inner_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
