#include "virtual_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Host bytes read ahead of their wire time; past this the pseudo-terminal
// holds them, and a host that floods the line blocks in its writes.
constexpr std::size_t kHostBytesAhead = 64 * 1024;
// Replies waiting to leave; past this the device stops reading the host.
constexpr std::size_t kRepliesAhead = 4 * 1024;
constexpr std::size_t kReadBlock = 4096;
// A pause this long in the device's output ends its trace line.
constexpr std::chrono::milliseconds kTraceGap{20};
// After a --once download the device waits this long at most for the host
// to leave. Without a watch it looks at the host's queue every
// kConfirmationPoll, trusting it once the bytes written have had
// kQueueSettle to get there.
constexpr std::chrono::seconds kConfirmationGrace{2};
constexpr std::chrono::milliseconds kConfirmationPoll{5};
constexpr std::chrono::milliseconds kQueueSettle{100};

constexpr int kExitDone = 0;
constexpr int kExitIncomplete = 1;

}  // namespace

VirtualDevice::VirtualDevice(const LoaderOptions& options, PseudoTerminal& pty, std::optional<HostWatch> watch,
                             WakeTimer timer, const StopSignals& signals, std::ostream& log)
    : options_(options),
      pty_(pty),
      watch_(std::move(watch)),
      timer_(std::move(timer)),
      signals_(signals),
      log_(log),
      fromHost_(options.baud),
      toHost_(options.baud),
      protocol_(options.protocol, *this, [this](std::string_view text) { Note(text); }) {
    if (options.trace) {
        trace_.emplace(log_);
    }
}

void VirtualDevice::Send(std::span<const std::uint8_t> bytes, TimePoint readyAt) { toHost_.Push(bytes, readyAt); }

TimePoint VirtualDevice::IdleAt() const { return toHost_.FreeAt(); }

void VirtualDevice::Note(std::string_view text) {
    if (trace_) {
        trace_->Flush();
    }
    log_ << "pelmora-loader: " << text << '\n' << std::flush;
}

int VirtualDevice::Run() {
    for (;;) {
        if (const int signo = signals_.Caught(); signo != 0) {
            Note(std::string("stopped by ") + ::sigabbrev_np(signo));
            return options_.once ? kExitIncomplete : kExitDone;
        }
        TimePoint now = LoaderClock::now();
        if (const std::optional<int> status = Deliver(now)) {
            return *status;
        }
        if (fromHost_.Buffered() == 0) {
            protocol_.Expire(now);
        }
        if (!Transmit(now)) {
            return kExitIncomplete;
        }
        if (const std::optional<int> status = OnceFinished(now)) {
            return *status;
        }

        std::array<pollfd, 3> fds{};
        fds[0].fd = pty_.Master();
        fds[0].events = static_cast<short>((WantHostBytes() ? POLLIN : 0) | (unsent_.empty() ? 0 : POLLOUT));
        fds[1].fd = watch_ ? watch_->Fd() : -1;
        fds[1].events = POLLIN;
        fds[2].fd = timer_.Fd();
        fds[2].events = POLLIN;
        timer_.Arm(NextWake(now));
        if (::ppoll(fds.data(), fds.size(), nullptr, &signals_.WaitMask()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Note(std::string("ppoll failed: ") + std::strerror(errno));
            return kExitIncomplete;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            timer_.Acknowledge();
        }
        now = LoaderClock::now();
        if ((fds[0].revents & POLLIN) != 0 && !ReadHost(now)) {
            return kExitIncomplete;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
            Note("the pseudo-terminal hung up");
            return kExitIncomplete;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            if (const std::optional<int> status = OnHostChanges(now)) {
                return *status;
            }
        }
    }
}

std::optional<int> VirtualDevice::Deliver(TimePoint now) {
    for (std::size_t done = fromHost_.DoneBy(now); done > 0; done = fromHost_.DoneBy(now)) {
        std::size_t count = std::min(done, protocol_.Wanted());
        if (options_.disconnectAfter) {
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *options_.disconnectAfter - hostBytes_));
        }
        scratch_.clear();
        const TimePoint at = fromHost_.Take(count, scratch_);
        hostBytes_ += count;
        if (trace_) {
            trace_->Host(scratch_);
        }
        if (protocol_.Feed(scratch_, at) && trace_) {
            trace_->Flush();
        }
        if (options_.disconnectAfter && hostBytes_ >= *options_.disconnectAfter) {
            pty_.Close();
            Note("disconnected after " + std::to_string(hostBytes_) + " bytes from the host (--disconnect-after)");
            return options_.once ? kExitIncomplete : kExitDone;
        }
    }
    return std::nullopt;
}

bool VirtualDevice::Transmit(TimePoint now) {
    if (!unsent_.empty() && !WriteUnsent()) {
        return false;
    }
    if (const std::size_t done = toHost_.DoneBy(now); done > 0) {
        const std::size_t before = unsent_.size();
        toHost_.Take(done, unsent_);
        if (trace_) {
            trace_->Device(std::span(unsent_).subspan(before));
        }
        if (!WriteUnsent()) {
            return false;
        }
    }
    if (trace_ && (toHost_.Buffered() == 0 || toHost_.DoneAt(1) - now > kTraceGap)) {
        trace_->DeviceQuiet();
    }
    return true;
}

bool VirtualDevice::WriteUnsent() {
    while (!unsent_.empty()) {
        const ssize_t n = ::write(pty_.Master(), unsent_.data(), unsent_.size());
        if (n > 0) {
            unsent_.erase(unsent_.begin(), unsent_.begin() + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        Note(std::string("writing to the pseudo-terminal failed: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool VirtualDevice::ReadHost(TimePoint now) {
    std::array<std::uint8_t, kReadBlock> block{};
    while (fromHost_.Buffered() < kHostBytesAhead) {
        const ssize_t n = ::read(pty_.Master(), block.data(), block.size());
        if (n > 0) {
            fromHost_.Push(std::span(block).first(static_cast<std::size_t>(n)), now);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        Note(n == 0 ? std::string("the pseudo-terminal closed")
                    : std::string("reading the pseudo-terminal failed: ") + std::strerror(errno));
        return false;
    }
    return true;
}

std::optional<int> VirtualDevice::OnHostChanges(TimePoint now) {
    for (const HostWatch::Change change : watch_->Read()) {
        if (change == HostWatch::Change::Arrived) {
            hostBytesAtArrival_ = hostBytes_;
            completedAtArrival_ = protocol_.Completed();
            continue;
        }
        const bool spoke = hostBytes_ > hostBytesAtArrival_;
        const bool completed = protocol_.Completed() > completedAtArrival_;
        // The next host starts afresh: no half frame, no download, no replies
        // meant for the one that left. Its bytes still on the wire arrive as
        // they would on a real line; the next host's may already be behind them.
        protocol_.Reset();
        toHost_.Clear(now);
        unsent_.clear();
        if (options_.once && protocol_.Completed() > 0) {
            return kExitDone;
        }
        if (spoke && !completed) {
            Note("the host closed the device before the download was complete");
            if (options_.once) {
                return kExitIncomplete;
            }
        }
    }
    return std::nullopt;
}

std::optional<int> VirtualDevice::OnceFinished(TimePoint now) {
    if (!options_.once || protocol_.Completed() == 0 || toHost_.Buffered() != 0 || !unsent_.empty()) {
        return std::nullopt;
    }
    if (!confirmedAt_) {
        confirmedAt_ = now;
    }
    // Closing the master throws away what the host has not read, so the
    // device waits for the host to leave. Without a watch, an empty queue a
    // while after the last write says the host has read everything.
    const auto since = now - *confirmedAt_;
    if (!watch_ && since >= kQueueSettle && pty_.Unread() == 0) {
        return kExitDone;
    }
    if (since >= kConfirmationGrace) {
        if (pty_.Unread() != 0) {
            Note("the host has not read the confirmation");
        }
        return kExitDone;
    }
    return std::nullopt;
}

bool VirtualDevice::WantHostBytes() const {
    return fromHost_.Buffered() < kHostBytesAhead && toHost_.Buffered() + unsent_.size() < kRepliesAhead;
}

std::optional<TimePoint> VirtualDevice::NextWake(TimePoint now) const {
    std::optional<TimePoint> wake;
    auto consider = [&wake](TimePoint t) { wake = wake ? std::min(*wake, t) : t; };
    if (const std::size_t buffered = fromHost_.Buffered(); buffered > 0) {
        std::size_t want = std::min(buffered, protocol_.Wanted());
        if (options_.disconnectAfter) {
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *options_.disconnectAfter - hostBytes_));
        }
        consider(fromHost_.DoneAt(want));
    } else if (const std::optional<TimePoint> drop = protocol_.DropTime()) {
        consider(*drop);
    }
    if (toHost_.Buffered() > 0 && unsent_.empty()) {
        consider(toHost_.DoneAt(1));
    }
    if (confirmedAt_) {
        consider(watch_ ? *confirmedAt_ + kConfirmationGrace : now + kConfirmationPoll);
    }
    return wake;
}
