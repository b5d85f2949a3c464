/* The frame check of the wire: CRC-16/XMODEM. */
#ifndef PELMORA_BOOT_CRC16_H
#define PELMORA_BOOT_CRC16_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint16_t pboot_crc16(const uint8_t *data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
