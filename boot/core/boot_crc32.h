/* The image checksum kept in the marker: CRC-32 (the one of zip and
 * Ethernet), fed in pieces. */
#ifndef PELMORA_BOOT_CRC32_H
#define PELMORA_BOOT_CRC32_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PBOOT_CRC32_START 0xFFFFFFFFu

/* Continues a running value; the checksum is the running value inverted. */
uint32_t pboot_crc32_update(uint32_t running, const uint8_t *data, size_t len);

static inline uint32_t pboot_crc32_final(uint32_t running) { return ~running; }

#ifdef __cplusplus
}
#endif

#endif
