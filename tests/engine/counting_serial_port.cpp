#include "counting_serial_port.h"

#include "platform/clock.h"

bool CountingSerialPort::Read(std::span<std::uint8_t> buf, std::size_t& got) {
    const bool ok = system_->Read(buf, got);
    if (ok) {
        read_ += got;
    }
    return ok;
}

bool CountingSerialPort::Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs,
                               const std::atomic<bool>& stop) {
    // A failed write may have sent part; it is not counted, so the device
    // is not waited for over bytes it may never get.
    const std::uint32_t at = plat::ActiveClock().TickCount();
    const bool ok = system_->Write(data, timeoutMs, stop);
    if (ok) {
        written_ += data.size();
    }
    const std::lock_guard lock(mutex_);
    writes_.push_back({data.size(), at});
    return ok;
}

std::vector<TimedWrite> CountingSerialPort::Writes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}
