/*
 * Implements the scripted line, driven only by virtual time. Arrive, FailRead and At queue pieces
 * into pieces_. Each piece is placed no earlier than the one queued before it. Read first runs any
 * due actions, then either fails once or hands out bytes of the front piece. WaitInput moves the
 * clock to the front piece's time when that time falls within the wait. All arrived bytes share
 * the one buffer arrived_, and each piece holds an index range into it.
 */
#include "scripted_line.h"

#include <algorithm>

ScriptedLine::ScriptedLine(WriteHandler onWrite) : onWrite_(std::move(onWrite)) {}

void ScriptedLine::Reset() {
    pieces_.clear();
    front_ = 0;
    arrived_.clear();
    consumed_.clear();
    now_ = 0;
    open_ = false;
    readFailed_ = false;
}

// An empty span queues nothing. The piece keeps indices rather than pointers, so later appends
// that reallocate arrived_ leave it valid.
void ScriptedLine::Arrive(std::uint32_t at, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        const std::size_t begin = arrived_.size();
        arrived_.insert(arrived_.end(), bytes.begin(), bytes.end());
        Queue({at, false, begin, arrived_.size(), {}});
    }
}

void ScriptedLine::FailRead(std::uint32_t at) { Queue({at, true, 0, 0, {}}); }

void ScriptedLine::At(std::uint32_t at, std::function<void()> action) { Queue({at, false, 0, 0, std::move(action)}); }

void ScriptedLine::Queue(Piece piece) {
    // A line delivers in order: nothing overtakes what was sent before it.
    if (!Empty()) {
        // Example: a piece queued at 50 and then one asked for at 20 both land at 50.
        piece.at = std::max(piece.at, pieces_.back().at);
    }
    pieces_.push_back(std::move(piece));
}

void ScriptedLine::PopFront() {
    // Read pieces stay in the vector, so the indices of those still queued are unchanged. Only
    // when the queue is empty are both vectors cleared, keeping their capacity for the next run.
    ++front_;
    if (Empty()) {
        pieces_.clear();
        front_ = 0;
        arrived_.clear();
    }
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
    // Each action is moved out and popped before it runs. An action may queue more pieces, which
    // can reallocate pieces_, and it must not run again.
    while (FrontReady() && pieces_[front_].action) {
        const std::function<void()> action = std::move(pieces_[front_].action);
        PopFront();
        action();
    }
    if (!FrontReady()) {
        return true;
    }
    Piece& piece = pieces_[front_];
    if (piece.failure) {
        PopFront();
        readFailed_ = true;
        return false;
    }
    // A read takes bytes from one piece only. With a 10-byte buffer and a 12-byte piece, this read
    // gets 10 and the next gets 2, even if a later piece is already due.
    got = std::min(buf.size(), piece.end - piece.begin);
    const auto from = arrived_.begin() + static_cast<std::ptrdiff_t>(piece.begin);
    std::copy_n(from, got, buf.begin());
    consumed_.insert(consumed_.end(), from, from + static_cast<std::ptrdiff_t>(got));
    piece.begin += got;
    if (piece.begin == piece.end) {
        PopFront();
    }
    return true;
}

// The wait length is ignored and time does not move. It reports only whether the front piece is
// already due.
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
    if (!Empty() && pieces_[front_].at - now_ <= ms) {
        now_ = pieces_[front_].at;
        return;
    }
    now_ += ms;
}
