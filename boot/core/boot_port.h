/* What a board gives the loader core: its flash, its serial line and the way
 * into the application. Everything here is plain C11 and freestanding. */
#ifndef PELMORA_BOOT_PORT_H
#define PELMORA_BOOT_PORT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What happened, told to the board (or to a host program that runs the core)
 * for its log. Nothing in the core depends on it being heard. */
typedef enum pboot_note_kind {
    PBOOT_NOTE_HANDSHAKE,        /* a wake-up byte (or a run of them) was answered */
    PBOOT_NOTE_SIZE_ACCEPTED,    /* size: the image announced; any earlier download was abandoned first */
    PBOOT_NOTE_SIZE_REFUSED,     /* size, reason: nothing was erased and nothing changed */
    PBOOT_NOTE_FRAME_REFUSED,    /* reason, command, and offset/length/expected/size where they apply */
    PBOOT_NOTE_CHUNK_PROGRAMMED, /* offset, length: programmed, read back and acknowledged */
    PBOOT_NOTE_CHUNK_REPEATED,   /* offset, length: the chunk just acknowledged, acknowledged again */
    PBOOT_NOTE_CHUNK_DECLINED,   /* offset, length: the board's admit_chunk said no */
    PBOOT_NOTE_FLASH_FAILED,     /* offset: an erase, a program or a read-back failed; the download is over */
    PBOOT_NOTE_IMAGE_COMPLETE,   /* size: every byte programmed and verified, the marker written */
    PBOOT_NOTE_ABANDONED,        /* offset = bytes taken so far, size, reason */
    PBOOT_NOTE_FRAME_EXPIRED,    /* length = bytes of it received: an unfinished frame dropped after a silence */
    PBOOT_NOTE_STARTING_APP      /* size: about to call start_app */
} pboot_note_kind;

typedef enum pboot_reason {
    PBOOT_REASON_NONE,
    PBOOT_REASON_BAD_CRC,
    PBOOT_REASON_TOO_LONG,        /* length: a length field above the largest frame */
    PBOOT_REASON_UNKNOWN_COMMAND, /* command */
    PBOOT_REASON_BAD_SIZE_FRAME,  /* length: a size frame whose payload is not 3 bytes */
    PBOOT_REASON_ZERO_SIZE,
    PBOOT_REASON_TOO_LARGE,       /* size: more than the application region holds */
    PBOOT_REASON_BOARD_REFUSED,   /* size: begin_image said no */
    PBOOT_REASON_EMPTY_CHUNK,
    PBOOT_REASON_NO_DOWNLOAD,     /* a chunk with no image announced */
    PBOOT_REASON_WRONG_OFFSET,    /* offset, length, expected, size */
    PBOOT_REASON_PAST_END,        /* offset, length, expected, size: bytes beyond the announced size */
    PBOOT_REASON_CHANGED_REPEAT,  /* offset, length: the last chunk's place and size, other bytes */
    PBOOT_REASON_NEW_SIZE,        /* a new announcement replaced the download */
    PBOOT_REASON_RESET,           /* pboot_reset: the host went away */
    PBOOT_REASON_FLASH            /* the flash failed */
} pboot_reason;

typedef struct pboot_note {
    pboot_note_kind kind;
    pboot_reason reason;
    uint16_t command;
    uint32_t offset;
    uint32_t length;
    uint32_t expected;
    uint32_t size;
} pboot_note;

/* A board's answer to admit_chunk. */
typedef enum pboot_verdict {
    PBOOT_TAKE,    /* go on: program it (or acknowledge a repeat again) */
    PBOOT_IGNORE,  /* as if the frame never arrived: no answer, nothing changes */
    PBOOT_DECLINE  /* answer 'E' 'X' and change nothing: the host sends it again */
} pboot_verdict;

/* A board's flash and line. Addresses are the board's own (as the CPU sees
 * flash). The core calls these only from pboot_init, pboot_feed and
 * pboot_poll, never from an interrupt. */
typedef struct pboot_port {
    void *ctx; /* handed back to every function below */

    uint32_t page_size;   /* bytes one erase clears; a power of two */
    uint32_t write_size;  /* bytes one program step writes: 1, 2, 4, 8 or 16 */
    uint32_t app_start;   /* first address of the application region; page-aligned */
    uint32_t app_size;    /* bytes in the region; a multiple of page_size */
    uint32_t marker_addr; /* the page that holds the validity marker, outside the region */

    /* Erases the page at addr (page-aligned) to 0xFF. False on failure. */
    bool (*erase_page)(void *ctx, uint32_t addr);
    /* Programs len bytes at addr: both multiples of write_size, the target
     * erased and never programmed since. False on failure. */
    bool (*program)(void *ctx, uint32_t addr, const uint8_t *data, uint32_t len);
    /* Reads len bytes at addr, as the flash holds them now. */
    void (*read)(void *ctx, uint32_t addr, uint8_t *out, uint32_t len);
    /* Sends bytes to the host, in order. A reply is handed over whole in one call. */
    void (*send)(void *ctx, const uint8_t *bytes, uint32_t len);

    /* Optional (NULL: the core never starts an application by itself).
     * Starts the application at app_start; on a board it does not return.
     * Called only with a valid marker, after every reply has been sent. */
    void (*start_app)(void *ctx, uint32_t app_start);
    /* Optional: asked before a size is accepted; false refuses it (nothing
     * erased, no answer). */
    bool (*begin_image)(void *ctx, uint32_t size);
    /* Optional: asked for every chunk the core would take, before anything
     * is programmed; repeat is true for the chunk just acknowledged. */
    pboot_verdict (*admit_chunk)(void *ctx, uint32_t offset, uint32_t length, bool repeat);
    /* Optional: told what happened. */
    void (*note)(void *ctx, const pboot_note *note);
} pboot_port;

#ifdef __cplusplus
}
#endif

#endif
