#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "frame_codec.h"
#include "reference_frames.h"

namespace {

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Crc16, KnownAnswers) {
    EXPECT_EQ(Crc16(Text("abc")), 0x9DD6);
    EXPECT_EQ(Crc16(Text("123456789")), 0x31C3);  // the published check value of CRC-16/XMODEM
    EXPECT_EQ(Crc16(Bytes{}), 0x0000);
}

TEST(Crc16, StoresHighByteFirst) {
    std::uint8_t out[2] = {0, 0};
    Crc16(Text("abc"), out);
    EXPECT_EQ(out[0], 0x9D);
    EXPECT_EQ(out[1], 0xD6);
}

// Entry i is the register after shifting the nibble i through the polynomial.
TEST(Crc16, NibbleTableIsTheBitwiseRegisterOfEachNibble) {
    for (std::uint16_t nibble = 0; nibble < 16; ++nibble) {
        std::uint16_t reg = static_cast<std::uint16_t>(nibble << 12);
        for (int bit = 0; bit < 4; ++bit) {
            reg = static_cast<std::uint16_t>((reg & 0x8000) != 0 ? (reg << 1) ^ 0x1021 : reg << 1);
        }
        EXPECT_EQ(g_crcTable[nibble], reg) << "entry " << nibble;
    }
}

TEST(Crc16, EqualsBitwiseCrcForEveryLengthAndByteValue) {
    Bytes data;
    std::uint32_t state = 12345;
    for (std::size_t length = 0; length <= 600; ++length) {
        EXPECT_EQ(Crc16(data), BitwiseCrc16(data)) << "length " << length;
        state = state * 1103515245U + 12345U;
        data.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    for (int value = 0; value < 256; ++value) {
        const Bytes one{static_cast<std::uint8_t>(value)};
        EXPECT_EQ(Crc16(one), BitwiseCrc16(one)) << "byte " << value;
    }
}

}  // namespace
