#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "download_owner.h"
#include "wire_constants.h"

// The host's own bounds: the longest frame it sends and the longest reply it reads.
inline constexpr std::size_t kMaxTxPayload = 102400;
// A reply's length field above this is refused before its CRC is checked,
// which keeps the check inside a buffer of kMinReplyBuffer bytes.
inline constexpr std::size_t kMaxReplyPayload = 5050;
inline constexpr std::size_t kMinReplyBuffer = kMaxReplyPayload + kFrameOverheadBytes;

extern const std::array<std::uint16_t, 16> g_crcTable;

// Every outgoing frame is assembled here; only the worker uses it.
extern std::array<std::uint8_t, 1 + 4 + kMaxTxPayload + 2> g_txFrame;

// CRC of the bytes, stored high byte first in out.
void Crc16(std::span<const std::uint8_t> data, std::uint8_t out[2]);
std::uint16_t Crc16(std::span<const std::uint8_t> data);

// 0, ERR_SEND or ERR_FRAME_TOO_LONG (nothing written).
std::uint8_t SendFrame(std::span<const std::uint8_t> payload, std::uint16_t command);

// Reads a reply of exactly `count` bytes into buf, which must hold at least
// kMinReplyBuffer bytes; on success its payload starts at buf[5].
// 0, ERR_STOPPED, ERR_RX_TIMEOUT, ERR_REPLY_LEN or ERR_CRC.
std::uint8_t RecvFrame(IDownloadOwner* owner, std::span<std::uint8_t> buf, std::size_t count, std::uint32_t timeoutMs);
