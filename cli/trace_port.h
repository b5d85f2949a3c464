#pragma once

#include <chrono>

#include "platform/serial_port.h"

// The system's serial port with every byte that crosses it written to
// standard error in hex, stamped with the seconds since the trace began:
// "   0.012 > 5A" for bytes sent, "   0.063 < 45 4C" for bytes received.
class TracePort final : public plat::SerialPort {
public:
    explicit TracePort(plat::SerialPort& inner) : inner_(inner) {}

    plat::PortHandle Create(const char* name) override;
    bool SetupQueues(plat::PortHandle h, std::uint32_t inBytes, std::uint32_t outBytes) override {
        return inner_.SetupQueues(h, inBytes, outBytes);
    }
    bool Purge(plat::PortHandle h) override { return inner_.Purge(h); }
    bool GetTimeouts(plat::PortHandle h, plat::PortTimeouts& t) override { return inner_.GetTimeouts(h, t); }
    bool SetTimeouts(plat::PortHandle h, const plat::PortTimeouts& t) override { return inner_.SetTimeouts(h, t); }
    bool GetState(plat::PortHandle h, plat::PortState& s) override { return inner_.GetState(h, s); }
    bool SetState(plat::PortHandle h, const plat::PortState& s) override { return inner_.SetState(h, s); }
    void ClearError(plat::PortHandle h) override { inner_.ClearError(h); }
    bool Read(plat::PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) override;
    bool Write(plat::PortHandle h, std::span<const std::uint8_t> data) override;
    void WaitReadable(plat::PortHandle h, std::uint32_t micros) override { inner_.WaitReadable(h, micros); }
    void Close(plat::PortHandle h) override;

private:
    void Line(const char* direction, std::span<const std::uint8_t> bytes) const;
    void Note(const char* text) const;

    plat::SerialPort& inner_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
