#include "reference_frames.h"

#include <algorithm>

std::uint16_t BitwiseCrc16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : data) {
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

Bytes MakeFrame(std::uint16_t command, std::span<const std::uint8_t> payload) {
    // Sized once and filled in place: growing a five-byte vector by the payload
    // makes GCC 12 at -O3 warn of a copy out of bounds that cannot happen.
    constexpr std::size_t kHeader = 5;
    Bytes frame(kHeader + payload.size() + 2);
    frame[0] = 0x02;
    frame[1] = static_cast<std::uint8_t>(command >> 8);
    frame[2] = static_cast<std::uint8_t>(command & 0xFF);
    frame[3] = static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF);
    frame[4] = static_cast<std::uint8_t>(payload.size() & 0xFF);
    std::ranges::copy(payload, std::span(frame).subspan(kHeader).begin());
    const std::uint16_t crc = BitwiseCrc16(std::span(frame).subspan(1, kHeader - 1 + payload.size()));
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc & 0xFF);
    return frame;
}

Bytes Reply(std::initializer_list<std::uint8_t> payload) {
    return MakeFrame(0x0000, std::span(payload.begin(), payload.size()));
}

Bytes Ack() { return Concat({Reply({'E'}), Reply({'L'})}); }

Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes all;
    for (const auto part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
