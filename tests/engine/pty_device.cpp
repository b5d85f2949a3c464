#include "pty_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

Bytes PtyDevice::Read(std::size_t n, std::chrono::milliseconds limit) {
    waiting_.store(true);
    Bytes got = ReadRaw(n, SteadyClock::now() + limit);
    waiting_.store(false);
    taken_ += got.size();
    Record(Crossing::Way::kToDevice, got);
    return got;
}

Bytes PtyDevice::ReadFrame(std::chrono::milliseconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    waiting_.store(true);
    Bytes frame = ReadRaw(5, deadline);
    if (frame.size() == 5) {
        const std::size_t length = (std::size_t{frame[3]} << 8) | frame[4];
        const Bytes rest = ReadRaw(length + 2, deadline);
        frame.insert(frame.end(), rest.begin(), rest.end());
    }
    waiting_.store(false);
    taken_ += frame.size();
    Record(Crossing::Way::kToDevice, frame);
    return frame;
}

void PtyDevice::Write(std::span<const std::uint8_t> bytes) {
    const std::size_t sent = WriteRaw(bytes);
    sent_ += sent;
    Record(Crossing::Way::kToHost, bytes.first(sent));
}

void PtyDevice::Run(std::function<void(PtyDevice&)> script) {
    Join();
    scriptDone_.store(false);
    script_ = std::thread([this, script = std::move(script)] {
        script(*this);
        scriptDone_.store(true);
    });
}

bool PtyDevice::AwaitsHost(std::uint64_t hostWrote, std::uint64_t hostRead) const {
    // In this order: bytes taken first, so that a read that has just ended
    // is seen either as not waiting or as having taken its bytes.
    const bool tookAll = taken_.load() >= hostWrote;
    const bool idle = waiting_.load() || scriptDone_.load();
    return idle && (scriptDone_.load() || tookAll) && hostRead >= sent_.load();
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
