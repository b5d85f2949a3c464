#include "virtual_device.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/com_names.h"

namespace {

// Host bytes read ahead of their wire time; past this the pseudo-terminal
// holds them, and a host that floods the line blocks in its writes.
constexpr std::size_t kHostBytesAhead = 64 * 1024;
// Replies waiting to leave; past this the device stops reading the host.
constexpr std::size_t kRepliesAhead = 4 * 1024;
constexpr std::size_t kReadBlock = 4096;
// A pause this long in the device's output ends its trace line.
constexpr std::chrono::milliseconds kTraceGap{20};
// After a download the device waits this long at most for the host to take
// the confirmation before it exits (--once) or goes away (--replug-mode
// unplug). Without a watch it looks at the host's queue every
// kConfirmationPoll, trusting it once the bytes written have had
// kQueueSettle to get there.
constexpr std::chrono::seconds kConfirmationGrace{2};
constexpr std::chrono::milliseconds kConfirmationPoll{5};
constexpr std::chrono::milliseconds kQueueSettle{100};

constexpr int kExitDone = 0;
constexpr int kExitIncomplete = 1;

std::string Seconds(std::chrono::milliseconds ms) {
    const auto count = ms.count();
    std::string text = std::to_string(count / 1000);
    if (count % 1000 != 0) {
        std::string places = std::to_string(1000 + count % 1000).substr(1);
        places.erase(places.find_last_not_of('0') + 1);
        text += "." + places;
    }
    return text + " s";
}

}  // namespace

VirtualDevice::VirtualDevice(const LoaderOptions& options, DeviceSetup setup, std::ostream& log)
    : options_(options),
      setup_(std::move(setup)),
      log_(log),
      // Of several devices, each names itself.
      notePrefix_("pelmora-loader: " + (options.devices > 1 ? setup_.name + ": " : std::string())),
      fromHost_(setup_.options.baud),
      toHost_(setup_.options.baud),
      protocol_(
          [this] {
              ProtocolSettings settings = setup_.options.protocol;
              settings.outPath = setup_.outPath;
              return settings;
          }(),
          *this, [this](std::string_view text) { Note(text); }),
      pacing_(setup_.options.baud) {
    if (setup_.options.trace) {
        trace_.emplace(log_, options.devices > 1 ? setup_.name + " " : std::string());
    }
}

VirtualDevice::~VirtualDevice() {
    if (trace_) {
        if (const std::string summary = pacing_.Summary(); !summary.empty()) {
            Note(summary);
        }
    }
}

bool VirtualDevice::Plug(std::string& error) {
    std::optional<PseudoTerminal> pty = PseudoTerminal::Open(error);
    if (!pty) {
        return false;
    }
    std::string watchError;
    watch_ = HostWatch::Start(pty->SlavePath(), watchError);
    if (!watch_) {
        Note(watchError + "; a host that leaves will go unnoticed");
    }
    links_.emplace(pty->SlavePath());
    auto fail = [this] {
        links_.reset();
        watch_.reset();
        return false;
    };
    if (setup_.comNumber) {
        const std::filesystem::path link = plat::PortsFolder() / setup_.name;
        if (!links_->Add(link, error)) {
            return fail();
        }
        Note("published as " + setup_.name + " (" + link.string() + ")");
    }
    for (const std::string& link : setup_.links) {
        if (!links_->Add(link, error)) {
            return fail();
        }
        Note("linked as " + link);
    }
    pty_ = std::move(pty);
    return true;
}

void VirtualDevice::Send(std::span<const std::uint8_t> bytes, TimePoint readyAt) { toHost_.Push(bytes, readyAt); }

TimePoint VirtualDevice::IdleAt() const { return toHost_.FreeAt(); }

void VirtualDevice::Note(std::string_view text) {
    if (trace_) {
        trace_->Flush();
    }
    log_ << notePrefix_ << text << '\n' << std::flush;
}

std::optional<int> VirtualDevice::Advance(TimePoint now) {
    if (phase_ == Phase::Unplugged) {
        if (now < *backAt_) {
            return std::nullopt;
        }
        backAt_.reset();
        std::string error;
        if (!Plug(error)) {
            Note("cannot plug in again: " + error);
            return kExitIncomplete;
        }
        protocol_.Restart();
        phase_ = Phase::Serving;
        Note("plugged in again, a fresh device on " + Path());
        return std::nullopt;
    }
    if (phase_ == Phase::Booting && backAt_ && now >= *backAt_) {
        backAt_.reset();
        protocol_.Restart();
        phase_ = Phase::Serving;
        Note("a fresh device again");
    }
    if (const std::optional<int> status = Deliver(now)) {
        return status;
    }
    if (fromHost_.Buffered() == 0) {
        protocol_.Expire(now);
    }
    if (!Transmit(now)) {
        return kExitIncomplete;
    }
    return AfterDownload(now);
}

void VirtualDevice::AddPollFds(std::vector<pollfd>& fds) const {
    pollfd line{};
    line.fd = pty_ ? pty_->Master() : -1;
    line.events = static_cast<short>((WantHostBytes() ? POLLIN : 0) | (unsent_.empty() ? 0 : POLLOUT));
    fds.push_back(line);
    pollfd news{};
    news.fd = watch_ ? watch_->Fd() : -1;
    news.events = POLLIN;
    fds.push_back(news);
}

std::optional<int> VirtualDevice::OnPolled(std::span<const pollfd> fds, TimePoint now) {
    if (pty_) {
        if ((fds[0].revents & POLLIN) != 0 && !ReadHost(now)) {
            return kExitIncomplete;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
            Note("the pseudo-terminal hung up");
            return kExitIncomplete;
        }
    }
    if (watch_ && (fds[1].revents & POLLIN) != 0) {
        return OnHostChanges(now);
    }
    return std::nullopt;
}

std::optional<int> VirtualDevice::Deliver(TimePoint now) {
    for (std::size_t done = fromHost_.DoneBy(now); done > 0; done = fromHost_.DoneBy(now)) {
        const bool serving = Answering();
        std::size_t count = serving ? std::min(done, protocol_.Wanted()) : done;
        if (setup_.options.disconnectAfter) {
            count =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, *setup_.options.disconnectAfter - hostBytes_));
        }
        scratch_.clear();
        const TimePoint at = fromHost_.Take(count, scratch_);
        hostBytes_ += count;
        pacing_.Received(count);
        if (trace_) {
            trace_->Host(scratch_);
        }
        // While the application runs, what the host sends goes nowhere.
        if (serving) {
            servedBytes_ += count;
            if (protocol_.Feed(scratch_, at) && trace_) {
                trace_->Flush();
            }
        }
        if (setup_.options.disconnectAfter && hostBytes_ >= *setup_.options.disconnectAfter) {
            links_.reset();
            watch_.reset();
            pty_.reset();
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
        burstDue_ = toHost_.Take(done, unsent_);
        pacing_.Sent(done);
        if (trace_) {
            trace_->Device(std::span(unsent_).subspan(before));
        }
        if (!WriteUnsent()) {
            return false;
        }
    }
    if (burstDue_ && unsent_.empty() && toHost_.Buffered() == 0) {
        // Read after the write: the time the host could have the last byte.
        pacing_.BurstLeft(*burstDue_, LoaderClock::now());
        burstDue_.reset();
    }
    if (trace_ && (toHost_.Buffered() == 0 || toHost_.DoneAt(1) - now > kTraceGap)) {
        trace_->DeviceQuiet();
    }
    return true;
}

bool VirtualDevice::WriteUnsent() {
    while (!unsent_.empty()) {
        const ssize_t n = ::write(pty_->Master(), unsent_.data(), unsent_.size());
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
        const ssize_t n = ::read(pty_->Master(), block.data(), block.size());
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
            servedAtArrival_ = servedBytes_;
            completedAtArrival_ = protocol_.Completed();
            continue;
        }
        if (change == HostWatch::Change::Closed) {
            // A host killed while it held the line exclusive leaves the mark
            // behind. Lifted at every close, since the count of hosts is not
            // exact; a host still open keeps its lock (flock) all the same.
            pty_->ClearExclusive();
            continue;
        }
        const bool spoke = servedBytes_ > servedAtArrival_;
        const bool completed = protocol_.Completed() > completedAtArrival_;
        if (protocol_.Completed() != completedSeen_) {
            hostLeftAfterDownload_ = true;
        }
        // The next host starts afresh: no half frame, no download, no replies
        // meant for the one that left. Its bytes still on the wire arrive as
        // they would on a real line; the next host's may already be behind them.
        protocol_.Reset();
        toHost_.Clear(now);
        unsent_.clear();
        burstDue_.reset();
        if (spoke && !completed) {
            Note("the host closed the device before the download was complete");
            if (options_.once) {
                return kExitIncomplete;
            }
        }
    }
    return std::nullopt;
}

std::optional<int> VirtualDevice::AfterDownload(TimePoint now) {
    if (protocol_.Completed() == completedSeen_) {
        return std::nullopt;
    }
    if (!options_.once && !setup_.options.replug) {
        completedSeen_ = protocol_.Completed();
        return std::nullopt;
    }
    if (setup_.options.replug) {
        // The application starts as soon as the confirmation is on its way.
        phase_ = Phase::Booting;
        if (setup_.options.replugMode == ReplugMode::Answer) {
            if (toHost_.Buffered() != 0 || !unsent_.empty()) {
                return std::nullopt;
            }
            completedSeen_ = protocol_.Completed();
            hostLeftAfterDownload_ = false;
            backAt_ = now + *setup_.options.replug;
            Note("the application runs: nothing answered for " + Seconds(*setup_.options.replug) + " (--replug)");
            return std::nullopt;
        }
    }
    if (!ConfirmationTaken(now)) {
        return std::nullopt;
    }
    completedSeen_ = protocol_.Completed();
    confirmedAt_.reset();
    hostLeftAfterDownload_ = false;
    if (options_.once) {
        return kExitDone;
    }
    Unplug(now);
    return std::nullopt;
}

bool VirtualDevice::ConfirmationTaken(TimePoint now) {
    if (toHost_.Buffered() != 0 || !unsent_.empty()) {
        return false;
    }
    if (hostLeftAfterDownload_) {
        return true;
    }
    if (!confirmedAt_) {
        confirmedAt_ = now;
    }
    // Closing the master throws away what the host has not read, so the
    // device waits for the host to leave. Without a watch, an empty queue a
    // while after the last write says the host has read everything.
    const auto since = now - *confirmedAt_;
    if (!watch_ && since >= kQueueSettle && pty_->Unread() == 0) {
        return true;
    }
    if (since >= kConfirmationGrace) {
        if (pty_->Unread() != 0) {
            Note("the host has not read the confirmation");
        }
        return true;
    }
    return false;
}

void VirtualDevice::Unplug(TimePoint now) {
    links_.reset();
    watch_.reset();
    pty_.reset();
    fromHost_.Clear(now);
    toHost_.Clear(now);
    unsent_.clear();
    burstDue_.reset();
    protocol_.Reset();
    phase_ = Phase::Unplugged;
    backAt_ = now + *setup_.options.replug;
    Note("the application runs: unplugged for " + Seconds(*setup_.options.replug) + " (--replug-mode unplug)");
}

bool VirtualDevice::Answering() const {
    return phase_ == Phase::Serving && !(setup_.options.replug && protocol_.Completed() != completedSeen_);
}

bool VirtualDevice::WantHostBytes() const {
    return fromHost_.Buffered() < kHostBytesAhead && toHost_.Buffered() + unsent_.size() < kRepliesAhead;
}

std::optional<TimePoint> VirtualDevice::NextWake(TimePoint now) const {
    std::optional<TimePoint> wake;
    auto consider = [&wake](TimePoint t) { wake = wake ? std::min(*wake, t) : t; };
    if (const std::size_t buffered = fromHost_.Buffered(); buffered > 0) {
        std::size_t want = Answering() ? std::min(buffered, protocol_.Wanted()) : buffered;
        if (setup_.options.disconnectAfter) {
            want =
                static_cast<std::size_t>(std::min<std::uint64_t>(want, *setup_.options.disconnectAfter - hostBytes_));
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
    if (backAt_) {
        consider(*backAt_);
    }
    return wake;
}
