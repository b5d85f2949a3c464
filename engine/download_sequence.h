#pragma once

#include <cstdint>
#include <string_view>

#include "download_owner.h"

inline constexpr int kHandshakeAttempts = 151;
inline constexpr std::uint32_t kHandshakeWindowMs = 50;
inline constexpr std::uint8_t kHandshakeByte = 'Z';
inline constexpr std::uint32_t kReplyTimeoutMs = 10000;
inline constexpr std::uint32_t kChunkPauseMs = 100;
inline constexpr int kChunkSends = 4;
inline constexpr std::uint32_t kFinalTimeoutMs = 100000;
inline constexpr std::uint32_t kChunkBytes = 4096;
// Size and offset fields carry 24 bits, so an image must be smaller than this.
inline constexpr long kMaxImageBytes = 1L << 24;

// Replaces the owner's whole status line.
void SetStatus(IDownloadOwner* owner, std::string_view text);

// Opens the port from the link settings and wakes the loader. 0 when it
// answered, 1 when it never did, 2 when the port did not open or the operator
// stopped. The port stays open whenever it was opened.
int Handshake(IDownloadOwner* owner);

// Sends the owner's image and reports the outcome through the owner only.
// Never closes the port.
void DownloadApp(IDownloadOwner* owner);
