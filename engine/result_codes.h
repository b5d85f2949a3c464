#pragma once

#include <cstdint>

// Result codes of the link, the frame codec and the download sequence.
// 0 is success everywhere; the others are small numbers the device side never sees.
inline constexpr std::uint8_t ERR_OK = 0;
inline constexpr std::uint8_t ERR_NOTHING_TO_WRITE = 1;
inline constexpr std::uint8_t ERR_STOPPED = 3;
inline constexpr std::uint8_t ERR_SEND = 102;
inline constexpr std::uint8_t ERR_REPLY_LEN = 103;
inline constexpr std::uint8_t ERR_FRAME_TOO_LONG = 107;
inline constexpr std::uint8_t ERR_CRC = 120;
inline constexpr std::uint8_t ERR_RX_TIMEOUT = 0xFE;
inline constexpr std::uint8_t ERR_TX = 0xFF;
