#include "recording_serial_port.h"

#include "platform/clock.h"

bool RecordingSerialPort::Open(const plat::PortName& name, plat::PortError& error) {
    Log("Open " + (name.comNumber ? "COM" + std::to_string(*name.comNumber) : name.path));
    return system_->Open(name, error);
}

bool RecordingSerialPort::Configure(const plat::LineConfig& line, plat::PortError& error) {
    Log("Configure");
    {
        const std::lock_guard lock(mutex_);
        line_ = line;
        if (configureRefusal_) {
            error = *configureRefusal_;
            configureRefusal_.reset();
            return false;
        }
    }
    return system_->Configure(line, error);
}

void RecordingSerialPort::Purge() {
    Log("Purge");
    system_->Purge();
}

bool RecordingSerialPort::Read(std::span<std::uint8_t> buf, std::size_t& got) { return system_->Read(buf, got); }

bool RecordingSerialPort::WaitReadable(std::uint32_t ms) { return system_->WaitReadable(ms); }

bool RecordingSerialPort::Write(std::span<const std::uint8_t> data, std::uint32_t timeoutMs,
                                const std::atomic<bool>& stop) {
    Log("Write " + std::to_string(data.size()) + " in " + std::to_string(timeoutMs) + " ms");
    {
        const std::lock_guard lock(mutex_);
        writes_.push_back(data.size());
        writeTimes_.push_back(plat::ActiveClock().TickCount());
    }
    writing_.store(true);
    const bool written = system_->Write(data, timeoutMs, stop);
    writing_.store(false);
    return written;
}

bool RecordingSerialPort::SetModemLine(plat::ModemLine line, bool raised, plat::PortError& error) {
    Log(std::string(line == plat::ModemLine::kDtr ? "DTR" : "RTS") + (raised ? " high" : " low") + " at " +
        std::to_string(plat::ActiveClock().TickCount()) + " ms");
    return modemLinesScripted_.load() || system_->SetModemLine(line, raised, error);
}

void RecordingSerialPort::Close() {
    Log("Close");
    system_->Close();
}

plat::PortHandle RecordingSerialPort::Handle() const { return system_->Handle(); }

void RecordingSerialPort::RefuseConfigure(plat::PortError cause) {
    const std::lock_guard lock(mutex_);
    configureRefusal_ = std::move(cause);
}

std::vector<std::uint32_t> RecordingSerialPort::WriteTimes() const {
    const std::lock_guard lock(mutex_);
    return writeTimes_;
}

std::vector<std::string> RecordingSerialPort::Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::size_t> RecordingSerialPort::WriteSizes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}

std::optional<plat::LineConfig> RecordingSerialPort::LineConfigured() const {
    const std::lock_guard lock(mutex_);
    return line_;
}

void RecordingSerialPort::Log(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}
