#include "boot_marker.h"

#include <string.h>

static void put32(uint8_t *at, uint32_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)(value >> 16);
    at[3] = (uint8_t)(value >> 24);
}

static uint32_t get32(const uint8_t *at) {
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

bool pboot_marker_write(const pboot_port *port, uint32_t size, uint32_t checksum) {
    /* Each half is padded with 0xFF to whole program steps (at most 16 bytes,
     * so the magic's step never overlaps the body's). */
    uint8_t body[PBOOT_MARKER_MAGIC_AT];
    uint8_t magic[PBOOT_MARKER_MAGIC_AT];
    memset(body, 0xFF, sizeof body);
    memset(magic, 0xFF, sizeof magic);
    put32(body, size);
    put32(body + 4, checksum);
    put32(body + 8, ~checksum);
    put32(magic, PBOOT_MARKER_MAGIC);
    const uint32_t body_len = (12u + port->write_size - 1u) / port->write_size * port->write_size;
    const uint32_t magic_len = (4u + port->write_size - 1u) / port->write_size * port->write_size;
    if (!port->program(port->ctx, port->marker_addr, body, body_len)) {
        return false;
    }
    if (!port->program(port->ctx, port->marker_addr + PBOOT_MARKER_MAGIC_AT, magic, magic_len)) {
        return false;
    }
    uint32_t got_size = 0;
    uint32_t got_checksum = 0;
    return pboot_marker_read(port, &got_size, &got_checksum) && got_size == size && got_checksum == checksum;
}

bool pboot_marker_read(const pboot_port *port, uint32_t *size, uint32_t *checksum) {
    uint8_t raw[PBOOT_MARKER_BYTES];
    port->read(port->ctx, port->marker_addr, raw, sizeof raw);
    if (get32(raw + PBOOT_MARKER_MAGIC_AT) != PBOOT_MARKER_MAGIC) {
        return false;
    }
    const uint32_t sum = get32(raw + 4);
    if (get32(raw + 8) != (uint32_t)~sum) {
        return false;
    }
    *size = get32(raw);
    *checksum = sum;
    return true;
}
