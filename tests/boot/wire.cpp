#include "wire.h"

namespace wire {

namespace {

std::uint16_t BitwiseCrc16(const std::uint8_t* data, std::size_t len) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < len; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

}  // namespace

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes Frame(std::uint16_t command, const Bytes& payload) {
    Bytes f(5 + payload.size() + 2);
    f[0] = 0x02;
    f[1] = static_cast<std::uint8_t>(command >> 8);
    f[2] = static_cast<std::uint8_t>(command);
    f[3] = static_cast<std::uint8_t>(payload.size() >> 8);
    f[4] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), f.begin() + 5);
    const std::uint16_t crc = BitwiseCrc16(f.data() + 1, 4 + payload.size());
    f[f.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    f[f.size() - 1] = static_cast<std::uint8_t>(crc);
    return f;
}

Bytes SizeFrame(std::uint32_t size) {
    return Frame(0xB200, {static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                          static_cast<std::uint8_t>(size)});
}

Bytes Chunk(std::uint32_t offset, const Bytes& data) {
    Bytes payload = {0, static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                     static_cast<std::uint8_t>(offset), 0};
    payload.insert(payload.end(), data.begin(), data.end());
    return Frame(0xB202, payload);
}

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

const Bytes& SizeAccepted() {
    static const Bytes b = Hex("02 00 00 00 01 02 13 73 02 00 00 00 01 5A C8 8E");
    return b;
}

const Bytes& Ack() {
    static const Bytes b = Hex("02 00 00 00 01 45 2B 50 02 00 00 00 01 4C BA 79");
    return b;
}

const Bytes& Nak() {
    static const Bytes b = Hex("02 00 00 00 01 45 2B 50 02 00 00 00 01 58 E8 CC");
    return b;
}

const Bytes& Confirmation() {
    static const Bytes b = Hex("02 00 00 00 03 5A 45 4C 79 A2");
    return b;
}

std::vector<Exchange> Download(const Bytes& image) {
    std::vector<Exchange> steps;
    steps.push_back({{0x5A}, kHandshakeAnswer});
    steps.push_back({SizeFrame(static_cast<std::uint32_t>(image.size())), SizeAccepted()});
    for (std::size_t offset = 0; offset < image.size(); offset += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, image.size() - offset);
        const Bytes data(image.begin() + static_cast<std::ptrdiff_t>(offset),
                         image.begin() + static_cast<std::ptrdiff_t>(offset + n));
        Bytes expect = Ack();
        if (offset + n == image.size()) {
            expect = Join({expect, Confirmation()});
        }
        steps.push_back({Chunk(static_cast<std::uint32_t>(offset), data), expect});
    }
    return steps;
}

}  // namespace wire
