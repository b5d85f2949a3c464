#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_setup.h"
#include "host_watch.h"
#include "line_pacing.h"
#include "loader_options.h"
#include "loader_protocol.h"
#include "port_links.h"
#include "pseudo_terminal.h"
#include "reply_sink.h"
#include "wire_line.h"
#include "wire_trace.h"

// One device: moves bytes between its pseudo-terminal and the protocol
// through the emulated line. A DeviceLoop drives it, with others, until it
// stops: the end of a --once download, or a planned or real loss of the device.
class VirtualDevice final : private ReplySink {
public:
    // Descriptors the device adds to each wait.
    static constexpr std::size_t kPollFds = 2;

    VirtualDevice(const LoaderOptions& options, DeviceSetup setup, std::ostream& log);
    // With --trace, ends the log with how closely the device kept to its line.
    ~VirtualDevice() override;
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    // Opens a pseudo-terminal and publishes it under the setup's names. False
    // with the reason when the device cannot come up.
    bool Plug(std::string& error);

    const DeviceSetup& Setup() const { return setup_; }
    // The path hosts open; empty while the device is unplugged.
    std::string Path() const { return pty_ ? pty_->SlavePath() : std::string(); }

    // Does what is due by `now`: host bytes to the protocol, replies to the
    // host, the end of a download or of a pause after one. An exit status
    // when the device has stopped.
    std::optional<int> Advance(TimePoint now);
    // Appends kPollFds descriptors to wait on (some may be -1).
    void AddPollFds(std::vector<pollfd>& fds) const;
    // What the wait saw on the descriptors AddPollFds gave. An exit status
    // when the device has stopped.
    std::optional<int> OnPolled(std::span<const pollfd> fds, TimePoint now);
    // When Advance has something to do next, if ever without news.
    std::optional<TimePoint> NextWake(TimePoint now) const;

    void Note(std::string_view text);

private:
    // Serving: the loader answers. Booting: a download is done and the
    // application runs, so nothing is answered. Unplugged: the port is gone.
    enum class Phase { Serving, Booting, Unplugged };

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
    // What follows a complete download: the end of --once, or the pause of --replug.
    std::optional<int> AfterDownload(TimePoint now);
    // True once the host has its confirmation, as far as the device can tell.
    bool ConfirmationTaken(TimePoint now);
    // Takes the port away: links first, so that no host finds a dead one.
    void Unplug(TimePoint now);
    bool WantHostBytes() const;
    // False from the moment a download completes with --replug until the pause ends.
    bool Answering() const;

    const LoaderOptions& options_;
    DeviceSetup setup_;
    std::ostream& log_;
    std::string notePrefix_;

    std::optional<PseudoTerminal> pty_;
    std::optional<HostWatch> watch_;
    std::optional<PortLinks> links_;

    WireLine fromHost_;
    WireLine toHost_;
    LoaderProtocol protocol_;
    std::optional<WireTrace> trace_;
    LinePacing pacing_;
    // When the last reply byte taken off the line was across, until it has been written.
    std::optional<TimePoint> burstDue_;

    // Replies whose time has come but that the pseudo-terminal did not take yet.
    std::vector<std::uint8_t> unsent_;
    std::vector<std::uint8_t> scratch_;

    std::uint64_t hostBytes_ = 0;
    // Host bytes the loader has taken (none while the application runs).
    std::uint64_t servedBytes_ = 0;
    std::uint64_t servedAtArrival_ = 0;
    std::uint32_t completedAtArrival_ = 0;

    Phase phase_ = Phase::Serving;
    // Downloads already followed up by AfterDownload.
    std::uint32_t completedSeen_ = 0;
    std::optional<TimePoint> confirmedAt_;  // when the last confirmation had left
    bool hostLeftAfterDownload_ = false;
    std::optional<TimePoint> backAt_;  // end of the pause after a download
};
