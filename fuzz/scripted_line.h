#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

// A serial line and its clock in one, for harnesses: the bytes the device
// sends arrive in pieces at virtual times the harness chooses, and virtual
// time moves only when the engine sleeps or waits for input. A wait for input
// ends at the next arrival within it, so nothing depends on how fast the
// machine runs. Reset makes it new again but keeps its storage, so a harness
// that reuses one line allocates nothing per run.
class ScriptedLine final : public plat::SerialPort, public plat::Clock {
public:
    using WriteHandler = std::function<void(std::span<const std::uint8_t>)>;

    // `onWrite` sees every byte the engine writes, in the pieces it writes.
    explicit ScriptedLine(WriteHandler onWrite = {});

    // Closed, at time 0, with nothing queued or read.
    void Reset();

    // Bytes that become readable at virtual time `at`, read no more than one
    // piece at a time.
    void Arrive(std::uint32_t at, std::span<const std::uint8_t> bytes);
    // A read at or after `at` fails, once.
    void FailRead(std::uint32_t at);
    // The first read at or after `at` runs `action` before it reads.
    void At(std::uint32_t at, std::function<void()> action);

    // Everything read so far, in order.
    const std::vector<std::uint8_t>& Consumed() const { return consumed_; }
    bool ReadFailed() const { return readFailed_; }

    bool Open(const plat::PortName& name, plat::PortError& error) override;
    bool Configure(const plat::LineConfig& line, plat::PortError& error) override;
    void Purge() override {}
    bool Read(std::span<std::uint8_t> buf, std::size_t& got) override;
    bool WaitReadable(std::uint32_t ms) override;
    bool Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs, const std::atomic<bool>& stop) override;
    bool SetModemLine(plat::ModemLine, bool, plat::PortError&) override { return true; }
    void Close() override { open_ = false; }
    plat::PortHandle Handle() const override { return open_ ? 3 : plat::kInvalidPort; }

    std::uint32_t TickCount() override { return now_; }
    void Sleep(std::uint32_t ms) override { now_ += ms; }
    void WaitInput(plat::SerialPort& port, std::uint32_t ms) override;

private:
    // Bytes [begin, end) of arrived_, a failing read, or an action.
    struct Piece {
        std::uint32_t at = 0;
        bool failure = false;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::function<void()> action;
    };
    void Queue(Piece piece);
    void PopFront();
    bool Empty() const { return front_ == pieces_.size(); }
    bool FrontReady() const { return !Empty() && pieces_[front_].at <= now_; }

    WriteHandler onWrite_;
    // Queued pieces from front_ on; the storage is dropped when all are read.
    std::vector<Piece> pieces_;
    std::size_t front_ = 0;
    std::vector<std::uint8_t> arrived_;
    std::vector<std::uint8_t> consumed_;
    std::uint32_t now_ = 0;
    bool open_ = false;
    bool readFailed_ = false;
};
