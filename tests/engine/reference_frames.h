#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "hex_bytes.h"

// Frames as the device's side builds them, with a bitwise CRC written apart
// from the engine's table-driven one, so a mistake in either shows up.
std::uint16_t BitwiseCrc16(std::span<const std::uint8_t> data);

Bytes MakeFrame(std::uint16_t command, std::span<const std::uint8_t> payload);

// A loader reply: command 00 00 and the given payload.
Bytes Reply(std::initializer_list<std::uint8_t> payload);

// The two replies that acknowledge a chunk: 'E', then 'L'.
Bytes Ack();

Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts);
