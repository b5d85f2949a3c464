#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Why a job that opened its port failed, as facts a front end can word or
// act on. The engine reports one through IDownloadOwner::FailureExplained
// right before JobEnded.
enum class FailureKind : std::uint8_t {
    kNoAnswer,      // the handshake's wake-up bytes got no answer at all
    kWrongAnswer,   // the handshake got bytes, never "EL"
    kWrongReply,    // a reply frame with a good CRC but not the byte expected
    kBadCrc,        // a reply frame whose CRC does not match its bytes
    kReplyTooLong,  // a reply whose length field no reply of the loader has
    kTimeout,       // a reply did not come, or not whole, within its limit
    kDeviceGone,    // a read or write failed on the port itself: the adapter left
    kReadFailed,    // a read failed on the port for another reason
    kWriteFailed,   // a write did not complete: the device took no bytes, or the port failed
};

// Which of the loader's replies a cause is about.
enum class ReplyKind : std::uint8_t {
    kNone,
    kSizeAccepted,   // 0x02 after the size frame
    kReady,          // 'Z' after the size frame
    kChunkReceived,  // 'E' after a chunk
    kChunkWritten,   // 'L' after a chunk
    kConfirmation,   // "ZEL" once the whole image is there
};

struct FailureCause {
    static constexpr std::size_t kSeenBytes = 16;

    FailureKind kind = FailureKind::kNoAnswer;
    ReplyKind reply = ReplyKind::kNone;
    int attempts = 0;        // wake-up bytes sent, or sends of the chunk
    std::uint32_t baud = 0;  // the line's speed
    // The first bytes that came where the expected ones should have, and how
    // many came in all (which may be more than are kept).
    std::array<std::uint8_t, kSeenBytes> seen{};
    std::size_t seenCount = 0;
    std::uint32_t chunk = 0;   // 1-based; 0 before the first chunk
    std::uint32_t chunks = 0;  // of the image
    std::uint32_t limitMs = 0;  // the time-out that ran out
    int osCode = 0;             // errno, or GetLastError() on Windows; 0 when none
    std::string osText;         // the system's words for osCode

    // Adds bytes that came to `seen`, keeping the first kSeenBytes.
    void Saw(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++seenCount) {
            if (seenCount < kSeenBytes) {
                seen[seenCount] = bytes[i];
            }
        }
    }
};
