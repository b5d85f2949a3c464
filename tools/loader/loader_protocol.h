#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "boot_core.h"
#include "memory_flash.h"
#include "received_image.h"
#include "reply_sink.h"
#include "wire_line.h"

// A frame left unfinished this long after its last byte is dropped.
inline constexpr std::chrono::milliseconds kFrameSilenceLimit{500};

// How the loader behaves, including the faults it can be told to show.
struct ProtocolSettings {
    std::filesystem::path outPath = "received.bin";
    std::uint16_t replyCommand = 0x0000;
    std::chrono::milliseconds flashDelay{0};  // per chunk, before its 'E'
    std::chrono::milliseconds finalDelay{0};  // before the final confirmation

    bool noAnswer = false;                                // handshake never answered
    bool wrongAnswer = false;                             // handshake answered 'E' 'X'
    std::optional<std::chrono::milliseconds> lateAnswer;  // handshake answered this late
    bool badCrc = false;                                  // framed replies carry a wrong CRC
    std::uint32_t ackEx = 0;                              // first N good chunk sends get 'E' 'X'
    std::uint32_t silentChunks = 0;                       // first N good chunk sends get nothing
    bool noFinal = false;                                 // final confirmation withheld
};

// The device side of the download conversation, run by the loader core
// (boot/core), the same one the firmware runs, over a flash in memory. This
// class adds what only the virtual device has: the faults it can be told to
// show, the timing of its replies on the emulated line, its log, and the
// image written to a file as the core programs it. Bytes go in as they arrive on the wire;
// answers go out through the sink with the time they may leave. A frame that
// is bad in any way gets no answer: the host times out and sends it again.
class LoaderProtocol {
public:
    using Log = std::function<void(std::string_view)>;

    LoaderProtocol(ProtocolSettings settings, ReplySink& sink, Log log);
    LoaderProtocol(const LoaderProtocol&) = delete;
    LoaderProtocol& operator=(const LoaderProtocol&) = delete;

    // Takes bytes the last of which arrived at `at`. Returns true when they
    // end a unit: a handshake byte or a whole frame, good or bad.
    bool Feed(std::span<const std::uint8_t> bytes, TimePoint at);

    // How many more bytes the current unit needs; feeding more is fine.
    std::size_t Wanted() const;

    // When an unfinished frame will be dropped, if one is open.
    std::optional<TimePoint> DropTime() const;

    // Drops an unfinished frame whose last byte came kFrameSilenceLimit ago.
    void Expire(TimePoint now);

    // The host went away: forgets the open frame and the download.
    void Reset();

    // A fresh device, as after a power cycle: as Reset, and the faults it
    // was told to show start over. The flash keeps what it holds.
    void Restart();

    // Downloads that ended with the final confirmation sent.
    std::uint32_t Completed() const { return completed_; }

private:
    // The core's calls, through its port.
    void OnSend(std::span<const std::uint8_t> bytes);
    bool OnBeginImage(std::uint32_t size);
    bool OnProgram(std::uint32_t addr, std::span<const std::uint8_t> bytes);
    pboot_verdict OnAdmitChunk(std::uint32_t offset, std::uint32_t length);
    void OnNote(const pboot_note& note);

    void Confirm(std::span<const std::uint8_t> frame);

    ProtocolSettings settings_;
    ReplySink& sink_;
    Log log_;

    MemoryFlash flash_;
    pboot_port port_{};
    pboot_config config_{};
    pboot_core core_{};

    // When the bytes being fed arrived: the replies they cause leave from then.
    TimePoint at_{};
    ReceivedImage image_;
    std::uint32_t imageSize_ = 0;
    std::uint32_t imageBytes_ = 0;  // written to the file so far
    // The image could not be written: its confirmation is withheld.
    bool unwritten_ = false;

    std::uint32_t goodChunkSends_ = 0;
    std::uint32_t completed_ = 0;
};
