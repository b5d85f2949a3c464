#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The host's side of the wire, written here from the protocol's tables and
// with a bitwise CRC of its own, so a mistake shared with the core cannot hide.
namespace wire {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text);
Bytes Frame(std::uint16_t command, const Bytes& payload);
Bytes SizeFrame(std::uint32_t size);
Bytes Chunk(std::uint32_t offset, const Bytes& data);
Bytes Pattern(std::size_t size, std::uint32_t seed);
Bytes Join(std::initializer_list<Bytes> parts);

// The loader's replies, byte for byte (command field 00 00).
inline const Bytes kHandshakeAnswer = {0x45, 0x4C};
const Bytes& SizeAccepted();  // 0x02, then 'Z'
const Bytes& Ack();           // 'E', then 'L'
const Bytes& Nak();           // 'E', then 'X'
const Bytes& Confirmation();  // 'Z' 'E' 'L'

// The whole download of an image in chunks of 4096, as the host sends it,
// each chunk followed by its expected acknowledgement.
struct Exchange {
    Bytes send;
    Bytes expect;
};
std::vector<Exchange> Download(const Bytes& image);

}  // namespace wire
