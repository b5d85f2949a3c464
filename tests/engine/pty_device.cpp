#include "pty_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

Bytes PtyDevice::Read(std::size_t n, std::chrono::milliseconds limit) {
    Bytes got = ReadRaw(n, SteadyClock::now() + limit);
    Record(Crossing::Way::kToDevice, got);
    return got;
}

Bytes PtyDevice::ReadFrame(std::chrono::milliseconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    Bytes frame = ReadRaw(5, deadline);
    if (frame.size() == 5) {
        const std::size_t length = (std::size_t{frame[3]} << 8) | frame[4];
        const Bytes rest = ReadRaw(length + 2, deadline);
        frame.insert(frame.end(), rest.begin(), rest.end());
    }
    Record(Crossing::Way::kToDevice, frame);
    return frame;
}

void PtyDevice::Write(std::span<const std::uint8_t> bytes) {
    Record(Crossing::Way::kToHost, bytes.first(WriteRaw(bytes)));
}

void PtyDevice::Run(std::function<void(PtyDevice&)> script) {
    Join();
    script_ = std::thread([this, script = std::move(script)] { script(*this); });
}

std::vector<Crossing> PtyDevice::Transcript() const {
    const std::lock_guard lock(mutex_);
    return transcript_;
}

void PtyDevice::Record(Crossing::Way way, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::lock_guard lock(mutex_);
    transcript_.push_back({way, Bytes(bytes.begin(), bytes.end())});
}
