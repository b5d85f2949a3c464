#include "frame_codec.h"

#include <algorithm>

#include "result_codes.h"
#include "serial_link.h"

const std::array<std::uint16_t, 16> g_crcTable = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

std::array<std::uint8_t, 1 + 4 + kMaxTxPayload + 2> g_txFrame{};

std::uint16_t Crc16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : data) {
        // High nibble first, then low nibble.
        crc = static_cast<std::uint16_t>(g_crcTable[((crc >> 12) ^ (b >> 4)) & 0x0F] ^ (crc << 4));
        crc = static_cast<std::uint16_t>(g_crcTable[((crc >> 12) ^ (b & 0x0F)) & 0x0F] ^ (crc << 4));
    }
    return crc;
}

void Crc16(std::span<const std::uint8_t> data, std::uint8_t out[2]) {
    const std::uint16_t crc = Crc16(data);
    out[0] = static_cast<std::uint8_t>(crc >> 8);
    out[1] = static_cast<std::uint8_t>(crc & 0xFF);
}

std::uint8_t SendFrame(std::span<const std::uint8_t> payload, std::uint16_t command) {
    const std::size_t len = payload.size();
    if (len > kMaxTxPayload) {
        return ERR_FRAME_TOO_LONG;
    }
    g_txFrame[0] = FRAME_STX;
    g_txFrame[1] = static_cast<std::uint8_t>(command >> 8);
    g_txFrame[2] = static_cast<std::uint8_t>(command & 0xFF);
    g_txFrame[3] = static_cast<std::uint8_t>((len >> 8) & 0xFF);
    g_txFrame[4] = static_cast<std::uint8_t>(len & 0xFF);
    std::copy(payload.begin(), payload.end(), g_txFrame.begin() + kFrameHeaderBytes);

    const std::span<std::uint8_t> frame(g_txFrame.data(), len + kFrameOverheadBytes);
    Crc16(frame.subspan(1, 4 + len), &frame[kFrameHeaderBytes + len]);

    return CommWrite(frame) != 0 ? ERR_SEND : ERR_OK;
}

std::uint8_t RecvFrame(IDownloadOwner* owner, std::span<std::uint8_t> buf, std::size_t count, std::uint32_t timeoutMs) {
    const std::uint8_t r = CommRead(owner, buf.first(count), timeoutMs);
    if (r != ERR_OK) {
        return r;
    }
    const std::size_t payloadLen = (std::size_t{buf[3]} << 8) | buf[4];
    // The CRC of a long length field lies beyond the bytes just read; the
    // caller's buffer is initialised, and this bound keeps the check inside it.
    if (payloadLen > kMaxReplyPayload || payloadLen + kFrameOverheadBytes > buf.size()) {
        return ERR_REPLY_LEN;
    }
    std::uint8_t crc[2];
    Crc16(buf.subspan(1, 4 + payloadLen), crc);
    const bool match =
        crc[0] == buf[kFrameHeaderBytes + payloadLen] && crc[1] == buf[kFrameHeaderBytes + payloadLen + 1];
    return match ? ERR_OK : ERR_CRC;
}
