#include "boot_crc16.h"

/* A nibble at a time: 32 bytes of table instead of 512. */
static const uint16_t kTable[16] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
                                    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF};

uint16_t pboot_crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc = (uint16_t)(kTable[(crc >> 12) ^ (data[i] >> 4)] ^ (uint16_t)(crc << 4));
        crc = (uint16_t)(kTable[(crc >> 12) ^ (data[i] & 0x0Fu)] ^ (uint16_t)(crc << 4));
    }
    return crc;
}
