/* The device's side of the download conversation: bytes in with a
 * millisecond clock, replies out, the image written through the board's port.
 * No heap and no library beyond <string.h>: the board owns the one
 * pboot_core, usually as a static. */
#ifndef PELMORA_BOOT_CORE_H
#define PELMORA_BOOT_CORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "boot_port.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Wire facts the core is built around. */
#define PBOOT_FRAME_STX 0x02u
#define PBOOT_WAKE_BYTE 0x5Au      /* 'Z', answered with 'E' 'L' */
#define PBOOT_CMD_APP_SIZE 0xB200u
#define PBOOT_CMD_APP_DATA 0xB202u
#define PBOOT_MAX_CHUNK 4096u
#define PBOOT_CHUNK_HEADER 5u
#define PBOOT_MAX_PAYLOAD (PBOOT_CHUNK_HEADER + PBOOT_MAX_CHUNK)
/* A frame as kept while it arrives: command, length, payload, CRC (the start
 * byte is not kept). */
#define PBOOT_FRAME_BUFFER (4u + PBOOT_MAX_PAYLOAD + 2u)
#define PBOOT_MAX_WRITE_SIZE 16u
/* Largest image the 24-bit size field can announce. */
#define PBOOT_MAX_IMAGE 0xFFFFFFu

/* Timing a board chooses. All in milliseconds of the clock it feeds in. */
typedef struct pboot_config {
    /* Command field of every reply frame. */
    uint16_t reply_command;
    /* An unfinished frame is dropped when no byte of it came for this long;
     * 0 keeps it forever. */
    uint32_t frame_silence_ms;
    /* 0: each 'Z' is answered as it arrives. Otherwise a run of 'Z' is
     * answered once, when the line has been quiet this long. */
    uint32_t handshake_quiet_ms;
    /* 'Z' bytes within this long after an answer are not answered again. */
    uint32_t handshake_holdoff_ms;
    /* With a valid application and start_app given, the application starts
     * when no handshake came this long after pboot_init. */
    uint32_t boot_window_ms;
} pboot_config;

/* The core's state. Its fields are the core's own: read them only through
 * the functions below. */
typedef struct pboot_core {
    const pboot_port *port;
    pboot_config config;

    /* The frame being received. */
    uint8_t stage;
    uint32_t have;
    uint32_t need;
    uint32_t last_byte_ms;
    uint8_t frame[PBOOT_FRAME_BUFFER];

    /* Wake-up bytes. */
    bool wake_pending;
    bool answered;
    uint32_t answered_ms;

    /* Start of the application. */
    uint32_t init_ms;
    bool stay;      /* a host spoke: stay in the loader */
    bool app_valid; /* what the marker said at init, or after the last download */
    uint32_t app_size;

    /* The download in progress. */
    bool downloading;
    bool failed;        /* the flash let this download down: its next chunk gets 'E' 'X' */
    bool erasing_begun;
    uint32_t size;          /* announced */
    uint32_t received;      /* bytes taken and acknowledged */
    uint32_t erased_end;    /* region offset up to which pages are erased */
    uint32_t crc;           /* running checksum of the bytes taken */
    bool have_last;         /* the chunk just acknowledged, for a resend */
    uint32_t last_offset;
    uint32_t last_length;
    uint8_t tail[PBOOT_MAX_WRITE_SIZE]; /* taken bytes of a write unit not yet programmed */
} pboot_core;

/* Sets the core up, as at power-on, and checks the marker: whether a valid
 * application is present. now_ms starts the boot window. */
void pboot_init(pboot_core *core, const pboot_port *port, const pboot_config *config, uint32_t now_ms);

/* Takes bytes from the line, the last of which arrived at now_ms; replies go
 * out through port->send before it returns. True when the last byte ended a
 * unit: a wake-up byte, or a whole frame (good, bad or passed over). */
bool pboot_feed(pboot_core *core, const uint8_t *bytes, size_t len, uint32_t now_ms);

/* Does what falls due with time: answers a run of 'Z' once the line is
 * quiet, drops an unfinished frame after a silence, starts a valid
 * application when the boot window ends. Call it often (every millisecond
 * or so), and whenever pboot_deadline says. */
void pboot_poll(pboot_core *core, uint32_t now_ms);

/* How many more bytes the current unit needs: 1 between units. Feeding more
 * is fine; a host program may feed exactly this many to time each unit. */
size_t pboot_wanted(const pboot_core *core);

/* When pboot_poll has something to do next without new bytes, if anything:
 * true and *at_ms set, or false. */
bool pboot_deadline(const pboot_core *core, uint32_t *at_ms);

/* The host went away: drops an unfinished frame and the download. The flash
 * stays as it is; the marker is only ever written by a complete download. */
void pboot_reset(pboot_core *core);

/* Whether a valid application is present, as pboot_init found it or the last
 * download left it; *size (if not NULL) gets its size. */
bool pboot_app_present(const pboot_core *core, uint32_t *size);

/* Reads the marker and checks the application it describes: its size fits
 * the region and the checksum of that many bytes of flash matches. */
bool pboot_check_app(const pboot_port *port, uint32_t *size);

#ifdef __cplusplus
}
#endif

#endif
