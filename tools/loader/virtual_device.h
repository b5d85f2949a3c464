#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "host_watch.h"
#include "loader_options.h"
#include "loader_protocol.h"
#include "pseudo_terminal.h"
#include "reply_sink.h"
#include "stop_signals.h"
#include "wake_timer.h"
#include "wire_line.h"
#include "wire_trace.h"

// The running device: moves bytes between the pseudo-terminal and the
// protocol through the emulated line, one ppoll at a time, until a signal,
// the end of a --once download, or a planned or real loss of the device.
class VirtualDevice final : private ReplySink {
public:
    // `watch` may be empty when the system cannot watch the device path; the
    // device then never learns that a host has gone.
    VirtualDevice(const LoaderOptions& options, PseudoTerminal& pty, std::optional<HostWatch> watch, WakeTimer timer,
                  const StopSignals& signals, std::ostream& log);

    // Runs until the device stops; returns the exit status.
    int Run();

private:
    void Send(std::span<const std::uint8_t> bytes, TimePoint readyAt) override;
    TimePoint IdleAt() const override;

    // Feeds the bytes whose wire time has passed to the protocol. An exit
    // status when that ends the device.
    std::optional<int> Deliver(TimePoint now);
    // Writes the replies whose wire time has passed. False when the device is lost.
    bool Transmit(TimePoint now);
    bool WriteUnsent();
    // Reads what the host has written. False when the device is lost.
    bool ReadHost(TimePoint now);
    std::optional<int> OnHostChanges(TimePoint now);
    // With --once: the exit status once the host is done with the confirmation.
    std::optional<int> OnceFinished(TimePoint now);
    std::optional<TimePoint> NextWake(TimePoint now) const;
    bool WantHostBytes() const;
    void Note(std::string_view text);

    const LoaderOptions& options_;
    PseudoTerminal& pty_;
    std::optional<HostWatch> watch_;
    WakeTimer timer_;
    const StopSignals& signals_;
    std::ostream& log_;

    WireLine fromHost_;
    WireLine toHost_;
    LoaderProtocol protocol_;
    std::optional<WireTrace> trace_;

    // Replies whose time has come but that the pseudo-terminal did not take yet.
    std::vector<std::uint8_t> unsent_;
    std::vector<std::uint8_t> scratch_;

    std::uint64_t hostBytes_ = 0;
    std::uint64_t hostBytesAtArrival_ = 0;
    std::uint32_t completedAtArrival_ = 0;
    std::optional<TimePoint> confirmedAt_;  // --once: when the confirmation had left
};
