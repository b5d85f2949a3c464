/* The validity marker: the page at port->marker_addr says which image the
 * application region holds. It is erased before the first page of a
 * download is erased, and written only after every byte is programmed and
 * verified, its magic word last, so a marker that reads as valid always
 * describes a whole image. */
#ifndef PELMORA_BOOT_MARKER_H
#define PELMORA_BOOT_MARKER_H

#include <stdbool.h>
#include <stdint.h>

#include "boot_port.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layout, little-endian words: size, checksum, inverted checksum at +0;
 * the magic word at +16, in a program step of its own. */
#define PBOOT_MARKER_MAGIC 0x314C4D50u /* "PML1" */
#define PBOOT_MARKER_MAGIC_AT 16u
#define PBOOT_MARKER_BYTES 32u

/* Programs the marker for an image of size bytes with that checksum into an
 * erased marker page, then reads it back. False on failure. */
bool pboot_marker_write(const pboot_port *port, uint32_t size, uint32_t checksum);

/* Reads the marker: true with *size and *checksum when it is whole. */
bool pboot_marker_read(const pboot_port *port, uint32_t *size, uint32_t *checksum);

#ifdef __cplusplus
}
#endif

#endif
