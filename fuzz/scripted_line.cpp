#include "scripted_line.h"

#include <algorithm>

ScriptedLine::ScriptedLine(WriteHandler onWrite) : onWrite_(std::move(onWrite)) {}

void ScriptedLine::Arrive(std::uint32_t at, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        pieces_.push_back({InOrder(at), false, {bytes.begin(), bytes.end()}, {}, 0});
    }
}

void ScriptedLine::FailRead(std::uint32_t at) { pieces_.push_back({InOrder(at), true, {}, {}, 0}); }

void ScriptedLine::At(std::uint32_t at, std::function<void()> action) {
    pieces_.push_back({InOrder(at), false, {}, std::move(action), 0});
}

std::uint32_t ScriptedLine::InOrder(std::uint32_t at) const {
    // A line delivers in order: nothing overtakes what was sent before it.
    return pieces_.empty() ? at : std::max(at, pieces_.back().at);
}

bool ScriptedLine::Open(const plat::PortName&, plat::PortError& error) {
    error = {};
    open_ = true;
    return true;
}

bool ScriptedLine::Configure(const plat::LineConfig&, plat::PortError& error) {
    error = {};
    return open_;
}

bool ScriptedLine::Read(std::span<std::uint8_t> buf, std::size_t& got) {
    got = 0;
    while (FrontReady() && pieces_.front().action) {
        const std::function<void()> action = std::move(pieces_.front().action);
        pieces_.pop_front();
        action();
    }
    if (!FrontReady()) {
        return true;
    }
    Piece& piece = pieces_.front();
    if (piece.failure) {
        pieces_.pop_front();
        readFailed_ = true;
        return false;
    }
    got = std::min(buf.size(), piece.bytes.size() - piece.read);
    const auto from = piece.bytes.begin() + static_cast<std::ptrdiff_t>(piece.read);
    std::copy_n(from, got, buf.begin());
    consumed_.insert(consumed_.end(), from, from + static_cast<std::ptrdiff_t>(got));
    piece.read += got;
    if (piece.read == piece.bytes.size()) {
        pieces_.pop_front();
    }
    return true;
}

bool ScriptedLine::WaitReadable(std::uint32_t) { return FrontReady(); }

bool ScriptedLine::Write(std::span<const std::uint8_t> data, std::uint32_t, const std::atomic<bool>&) {
    if (onWrite_) {
        onWrite_(data);
    }
    return true;
}

void ScriptedLine::WaitInput(plat::SerialPort&, std::uint32_t ms) {
    if (FrontReady()) {
        return;
    }
    // Pieces are queued in order of arrival, so the front one comes first.
    if (!pieces_.empty() && pieces_.front().at - now_ <= ms) {
        now_ = pieces_.front().at;
        return;
    }
    now_ += ms;
}
