#pragma once

#include <cstddef>
#include <cstdint>

// What host and device agree on over the line: the bytes, the frame layout,
// the sizes and the host's pace. Constants only, so that a program which
// speaks the protocol needs nothing else of the host's engine.

// Frame: STX, command (2 bytes), payload length N (2 bytes), N payload bytes,
// CRC-16/XMODEM over command, length and payload. Big-endian throughout.
inline constexpr std::uint8_t FRAME_STX = 0x02;
inline constexpr std::uint16_t CMD_APP_SIZE = 0xB200;
inline constexpr std::uint16_t CMD_APP_DATA = 0xB202;
inline constexpr std::size_t kFrameHeaderBytes = 5;
inline constexpr std::size_t kFrameOverheadBytes = 7;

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
