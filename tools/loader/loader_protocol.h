#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "received_image.h"
#include "reply_sink.h"
#include "wire_line.h"

// Largest data-frame payload: the 5-byte chunk header and 4096 image bytes.
inline constexpr std::size_t kMaxDataPayload = 4101;
inline constexpr std::size_t kSizePayload = 3;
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

// The device side of the download conversation. Bytes go in as they arrive
// on the wire; answers go out through the sink with the time they may leave.
// A frame that is bad in any way gets no answer: the host times out and
// sends it again.
class LoaderProtocol {
public:
    using Log = std::function<void(std::string_view)>;

    LoaderProtocol(ProtocolSettings settings, ReplySink& sink, Log log);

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
    // was told to show start over.
    void Restart();

    // Downloads that ended with the final confirmation sent.
    std::uint32_t Completed() const { return completed_; }

private:
    enum class Stage { Idle, Header, Body, Skip };

    void OnByteWhileIdle(std::uint8_t byte, TimePoint at);
    void OnFrame(TimePoint at);
    void OnSizeFrame(std::span<const std::uint8_t> payload, TimePoint at);
    void OnDataFrame(std::span<const std::uint8_t> payload, TimePoint at);
    void FinishDownload(TimePoint at);
    void AbandonDownload(std::string_view why);
    void Reply(std::span<const std::uint8_t> payload, TimePoint readyAt);
    void Reject(std::string_view why);

    ProtocolSettings settings_;
    ReplySink& sink_;
    Log log_;

    Stage stage_ = Stage::Idle;
    // Command, length, payload and CRC of the frame being read (its STX is not kept).
    std::array<std::uint8_t, 4 + kMaxDataPayload + 2> frame_{};
    std::size_t have_ = 0;
    std::size_t need_ = 0;
    TimePoint lastByteAt_{};

    // The download in progress.
    ReceivedImage image_;
    bool downloading_ = false;
    std::uint32_t imageSize_ = 0;
    std::uint32_t received_ = 0;
    // The last chunk taken, so that a resend after a lost acknowledgement is
    // acknowledged again instead of refused.
    std::optional<std::uint32_t> lastChunkOffset_;
    std::size_t lastChunkBytes_ = 0;

    std::uint32_t goodChunkSends_ = 0;
    std::uint32_t completed_ = 0;
};
