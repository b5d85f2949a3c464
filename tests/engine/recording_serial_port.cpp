#include "recording_serial_port.h"

plat::PortHandle RecordingSerialPort::Create(const char* name) {
    Log(std::string("Create ") + name);
    return system_.Create(name);
}

bool RecordingSerialPort::SetupQueues(plat::PortHandle h, std::uint32_t inBytes, std::uint32_t outBytes) {
    Log("SetupQueues " + std::to_string(inBytes) + " " + std::to_string(outBytes));
    {
        const std::lock_guard lock(mutex_);
        if (setupQueuesFailures_ > 0) {
            --setupQueuesFailures_;
            return false;
        }
    }
    return system_.SetupQueues(h, inBytes, outBytes);
}

bool RecordingSerialPort::Purge(plat::PortHandle h) {
    Log("Purge");
    return system_.Purge(h);
}

bool RecordingSerialPort::GetTimeouts(plat::PortHandle h, plat::PortTimeouts& t) {
    Log("GetTimeouts");
    return system_.GetTimeouts(h, t);
}

bool RecordingSerialPort::SetTimeouts(plat::PortHandle h, const plat::PortTimeouts& t) {
    Log("SetTimeouts");
    {
        const std::lock_guard lock(mutex_);
        timeouts_ = t;
    }
    return system_.SetTimeouts(h, t);
}

bool RecordingSerialPort::GetState(plat::PortHandle h, plat::PortState& s) {
    Log("GetState");
    {
        const std::lock_guard lock(mutex_);
        if (getStateFailures_ > 0) {
            --getStateFailures_;
            return false;
        }
    }
    return system_.GetState(h, s);
}

bool RecordingSerialPort::SetState(plat::PortHandle h, const plat::PortState& s) {
    Log("SetState");
    {
        const std::lock_guard lock(mutex_);
        state_ = s;
    }
    return system_.SetState(h, s);
}

void RecordingSerialPort::ClearError(plat::PortHandle h) { system_.ClearError(h); }

bool RecordingSerialPort::Read(plat::PortHandle h, std::span<std::uint8_t> buf, std::size_t& got) {
    return system_.Read(h, buf, got);
}

bool RecordingSerialPort::Write(plat::PortHandle h, std::span<const std::uint8_t> data) {
    Log("Write " + std::to_string(data.size()));
    {
        const std::lock_guard lock(mutex_);
        writes_.push_back(data.size());
    }
    return system_.Write(h, data);
}

void RecordingSerialPort::WaitReadable(plat::PortHandle h, std::uint32_t micros) { system_.WaitReadable(h, micros); }

void RecordingSerialPort::Close(plat::PortHandle h) {
    Log("Close");
    system_.Close(h);
}

void RecordingSerialPort::FailSetupQueues(int times) {
    const std::lock_guard lock(mutex_);
    setupQueuesFailures_ = times;
}

void RecordingSerialPort::FailGetState(int times) {
    const std::lock_guard lock(mutex_);
    getStateFailures_ = times;
}

std::vector<std::string> RecordingSerialPort::Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::size_t> RecordingSerialPort::WriteSizes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}

std::optional<plat::PortTimeouts> RecordingSerialPort::TimeoutsSet() const {
    const std::lock_guard lock(mutex_);
    return timeouts_;
}

std::optional<plat::PortState> RecordingSerialPort::StateSet() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void RecordingSerialPort::Log(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}
