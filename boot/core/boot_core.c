#include "boot_core.h"

#include <string.h>

#include "boot_crc16.h"
#include "boot_crc32.h"
#include "boot_marker.h"

enum { STAGE_IDLE, STAGE_HEADER, STAGE_BODY, STAGE_SKIP };

/* Flash is compared through a small stack buffer: the board's RAM is tight. */
#define COMPARE_BLOCK 32u

static uint32_t be16(const uint8_t *at) { return ((uint32_t)at[0] << 8) | at[1]; }

static uint32_t be24(const uint8_t *at) { return ((uint32_t)at[0] << 16) | ((uint32_t)at[1] << 8) | at[2]; }

/* True when a comes before b on the wrapping millisecond clock. */
static bool earlier(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }

static void tell(const pboot_core *core, pboot_note note) {
    if (core->port->note != NULL) {
        core->port->note(core->port->ctx, &note);
    }
}

static void tell_simple(const pboot_core *core, pboot_note_kind kind, pboot_reason reason) {
    pboot_note note = {kind, reason, 0, 0, 0, 0, 0};
    note.size = core->size;
    tell(core, note);
}

static void refuse_frame(const pboot_core *core, pboot_reason reason, uint32_t length) {
    pboot_note note = {PBOOT_NOTE_FRAME_REFUSED, reason, (uint16_t)be16(core->frame), 0, length, 0, 0};
    tell(core, note);
}

static void refuse_chunk(const pboot_core *core, pboot_reason reason, uint32_t offset, uint32_t length) {
    pboot_note note = {PBOOT_NOTE_FRAME_REFUSED, reason, PBOOT_CMD_APP_DATA, offset, length, core->received,
                       core->size};
    tell(core, note);
}

static void refuse_size(const pboot_core *core, pboot_reason reason, uint32_t size) {
    pboot_note note = {PBOOT_NOTE_SIZE_REFUSED, reason, PBOOT_CMD_APP_SIZE, 0, 0, 0, size};
    tell(core, note);
}

static void reply(const pboot_core *core, const uint8_t *payload, uint32_t len) {
    uint8_t frame[7u + 3u];
    frame[0] = PBOOT_FRAME_STX;
    frame[1] = (uint8_t)(core->config.reply_command >> 8);
    frame[2] = (uint8_t)core->config.reply_command;
    frame[3] = 0;
    frame[4] = (uint8_t)len;
    memcpy(frame + 5, payload, len);
    const uint16_t crc = pboot_crc16(frame + 1, 4u + len);
    frame[5 + len] = (uint8_t)(crc >> 8);
    frame[6 + len] = (uint8_t)crc;
    core->port->send(core->port->ctx, frame, 7u + len);
}

static void reply_byte(const pboot_core *core, uint8_t byte) { reply(core, &byte, 1); }

static void answer_wake(pboot_core *core, uint32_t now_ms) {
    static const uint8_t kAnswer[2] = {'E', 'L'};
    core->port->send(core->port->ctx, kAnswer, sizeof kAnswer);
    core->wake_pending = false;
    core->answered = true;
    core->answered_ms = now_ms;
    tell_simple(core, PBOOT_NOTE_HANDSHAKE, PBOOT_REASON_NONE);
}

static void start_app(pboot_core *core) {
    pboot_note note = {PBOOT_NOTE_STARTING_APP, PBOOT_REASON_NONE, 0, 0, 0, 0, core->app_size};
    tell(core, note);
    core->port->start_app(core->port->ctx, core->port->app_start);
}

static void abandon(pboot_core *core, pboot_reason reason) {
    if (!core->downloading) {
        return;
    }
    core->downloading = false;
    core->failed = false;
    pboot_note note = {PBOOT_NOTE_ABANDONED, reason, 0, core->received, 0, 0, core->size};
    tell(core, note);
}

/* Compares len bytes of flash at addr with data. */
static bool flash_equals(const pboot_core *core, uint32_t addr, const uint8_t *data, uint32_t len) {
    uint8_t block[COMPARE_BLOCK];
    while (len > 0) {
        const uint32_t step = len < COMPARE_BLOCK ? len : COMPARE_BLOCK;
        core->port->read(core->port->ctx, addr, block, step);
        if (memcmp(block, data, step) != 0) {
            return false;
        }
        addr += step;
        data += step;
        len -= step;
    }
    return true;
}

/* Erases what the range needs, programs it and reads it back. The marker
 * goes first of all: from the first erase on, no application is valid until
 * a whole image has arrived. */
static bool write_units(pboot_core *core, uint32_t offset, const uint8_t *data, uint32_t len) {
    const pboot_port *port = core->port;
    while (core->erased_end < offset + len) {
        if (!core->erasing_begun) {
            if (!port->erase_page(port->ctx, port->marker_addr)) {
                return false;
            }
            core->erasing_begun = true;
            core->app_valid = false;
        }
        if (!port->erase_page(port->ctx, port->app_start + core->erased_end)) {
            return false;
        }
        core->erased_end += port->page_size;
    }
    return port->program(port->ctx, port->app_start + offset, data, len) &&
           flash_equals(core, port->app_start + offset, data, len);
}

/* Takes n bytes at core->received. Whole program steps go to flash at once;
 * the bytes of an unfinished step wait in core->tail until the next chunk
 * completes it, or the image ends and it is padded with 0xFF. */
static bool take_bytes(pboot_core *core, const uint8_t *data, uint32_t n) {
    const uint32_t unit = core->port->write_size;
    uint32_t pos = core->received;
    uint32_t held = pos % unit;
    if (held != 0) {
        const uint32_t step = n < unit - held ? n : unit - held;
        memcpy(core->tail + held, data, step);
        held += step;
        pos += step;
        data += step;
        n -= step;
        if (held == unit) {
            if (!write_units(core, pos - unit, core->tail, unit)) {
                return false;
            }
            held = 0;
        }
    }
    const uint32_t whole = n - n % unit;
    if (whole > 0) {
        if (!write_units(core, pos, data, whole)) {
            return false;
        }
        pos += whole;
        data += whole;
        n -= whole;
    }
    if (n > 0) {
        memcpy(core->tail, data, n);
        held = n;
        pos += n;
    }
    if (pos == core->size && held != 0) {
        memset(core->tail + held, 0xFF, unit - held);
        return write_units(core, pos - held, core->tail, unit);
    }
    return true;
}

/* Whether a chunk equals the one just acknowledged: in flash, or for its
 * last bytes still waiting in the tail. */
static bool same_as_last(const pboot_core *core, const uint8_t *data, uint32_t n) {
    const uint32_t unit = core->port->write_size;
    const bool complete = core->received == core->size;
    const uint32_t in_flash_end = complete ? core->received : core->received - core->received % unit;
    const uint32_t offset = core->last_offset;
    const uint32_t from_flash = in_flash_end > offset ? in_flash_end - offset : 0;
    const uint32_t flash_part = from_flash < n ? from_flash : n;
    if (!flash_equals(core, core->port->app_start + offset, data, flash_part)) {
        return false;
    }
    return flash_part == n ||
           memcmp(core->tail + (offset + flash_part - in_flash_end), data + flash_part, n - flash_part) == 0;
}

static bool finish_image(pboot_core *core) {
    const uint32_t checksum = pboot_crc32_final(core->crc);
    uint32_t size = 0;
    if (!pboot_marker_write(core->port, core->size, checksum) || !pboot_check_app(core->port, &size) ||
        size != core->size) {
        return false;
    }
    core->app_valid = true;
    core->app_size = size;
    return true;
}

static void flash_failed(pboot_core *core, uint32_t offset) {
    pboot_note note = {PBOOT_NOTE_FLASH_FAILED, PBOOT_REASON_FLASH, PBOOT_CMD_APP_DATA, offset, 0, 0, core->size};
    tell(core, note);
    core->failed = true;
}

static void on_size(pboot_core *core, const uint8_t *payload, uint32_t length) {
    if (length != 3) {
        refuse_frame(core, PBOOT_REASON_BAD_SIZE_FRAME, length);
        return;
    }
    const uint32_t size = be24(payload);
    if (size == 0) {
        refuse_size(core, PBOOT_REASON_ZERO_SIZE, size);
        return;
    }
    if (size > core->port->app_size) {
        refuse_size(core, PBOOT_REASON_TOO_LARGE, size);
        return;
    }
    if (core->port->begin_image != NULL && !core->port->begin_image(core->port->ctx, size)) {
        refuse_size(core, PBOOT_REASON_BOARD_REFUSED, size);
        return;
    }
    abandon(core, PBOOT_REASON_NEW_SIZE);
    core->downloading = true;
    core->failed = false;
    core->erasing_begun = false;
    core->size = size;
    core->received = 0;
    core->erased_end = 0;
    core->crc = PBOOT_CRC32_START;
    core->have_last = false;
    pboot_note note = {PBOOT_NOTE_SIZE_ACCEPTED, PBOOT_REASON_NONE, PBOOT_CMD_APP_SIZE, 0, 0, 0, size};
    tell(core, note);
    reply_byte(core, 0x02);
    reply_byte(core, 0x5A);
}

static void on_data(pboot_core *core, const uint8_t *payload, uint32_t length) {
    if (length <= PBOOT_CHUNK_HEADER) {
        refuse_frame(core, PBOOT_REASON_EMPTY_CHUNK, length);
        return;
    }
    if (!core->downloading) {
        refuse_frame(core, PBOOT_REASON_NO_DOWNLOAD, length);
        return;
    }
    const uint32_t offset = be24(payload + 1);
    const uint8_t *data = payload + PBOOT_CHUNK_HEADER;
    const uint32_t n = length - PBOOT_CHUNK_HEADER;
    if (core->failed) {
        /* The flash let this download down: say so at once, every time. */
        if (offset == core->received) {
            reply_byte(core, 'E');
            reply_byte(core, 'X');
        } else {
            refuse_chunk(core, PBOOT_REASON_WRONG_OFFSET, offset, n);
        }
        return;
    }
    const bool fresh = offset == core->received && n <= core->size - core->received;
    const bool repeat = core->have_last && offset == core->last_offset && n == core->last_length;
    if (!fresh && !repeat) {
        refuse_chunk(core, offset == core->received ? PBOOT_REASON_PAST_END : PBOOT_REASON_WRONG_OFFSET, offset, n);
        return;
    }
    if (repeat && !same_as_last(core, data, n)) {
        refuse_chunk(core, PBOOT_REASON_CHANGED_REPEAT, offset, n);
        return;
    }
    const pboot_verdict verdict =
        core->port->admit_chunk != NULL ? core->port->admit_chunk(core->port->ctx, offset, n, repeat) : PBOOT_TAKE;
    if (verdict == PBOOT_IGNORE) {
        return;
    }
    pboot_note note = {PBOOT_NOTE_CHUNK_PROGRAMMED, PBOOT_REASON_NONE, PBOOT_CMD_APP_DATA, offset, n, 0, core->size};
    if (verdict == PBOOT_DECLINE) {
        note.kind = PBOOT_NOTE_CHUNK_DECLINED;
        tell(core, note);
        reply_byte(core, 'E');
        reply_byte(core, 'X');
        return;
    }
    if (repeat) {
        note.kind = PBOOT_NOTE_CHUNK_REPEATED;
        tell(core, note);
        reply_byte(core, 'E');
        reply_byte(core, 'L');
        return;
    }
    if (!take_bytes(core, data, n)) {
        flash_failed(core, offset);
        reply_byte(core, 'E');
        reply_byte(core, 'X');
        return;
    }
    core->received += n;
    core->crc = pboot_crc32_update(core->crc, data, n);
    core->have_last = true;
    core->last_offset = offset;
    core->last_length = n;
    tell(core, note);
    reply_byte(core, 'E');
    reply_byte(core, 'L');
    if (core->received < core->size) {
        return;
    }
    if (!finish_image(core)) {
        flash_failed(core, core->size);
        return;
    }
    core->downloading = false;
    tell_simple(core, PBOOT_NOTE_IMAGE_COMPLETE, PBOOT_REASON_NONE);
    static const uint8_t kConfirmation[3] = {'Z', 'E', 'L'};
    reply(core, kConfirmation, sizeof kConfirmation);
    if (core->port->start_app != NULL) {
        start_app(core);
    }
}

static void on_frame(pboot_core *core) {
    const uint32_t length = be16(core->frame + 2);
    const uint32_t crc = be16(core->frame + 4 + length);
    if (pboot_crc16(core->frame, 4u + length) != crc) {
        refuse_frame(core, PBOOT_REASON_BAD_CRC, length);
        return;
    }
    core->stay = true;
    const uint32_t command = be16(core->frame);
    const uint8_t *payload = core->frame + 4;
    if (command == PBOOT_CMD_APP_SIZE) {
        on_size(core, payload, length);
    } else if (command == PBOOT_CMD_APP_DATA) {
        on_data(core, payload, length);
    } else {
        refuse_frame(core, PBOOT_REASON_UNKNOWN_COMMAND, length);
    }
}

static void on_wake(pboot_core *core, uint32_t now_ms) {
    core->stay = true;
    if (core->answered && core->config.handshake_holdoff_ms > 0 &&
        now_ms - core->answered_ms < core->config.handshake_holdoff_ms) {
        return;
    }
    if (core->config.handshake_quiet_ms == 0) {
        answer_wake(core, now_ms);
    } else {
        core->wake_pending = true;
    }
}

bool pboot_check_app(const pboot_port *port, uint32_t *size) {
    uint32_t marked_size = 0;
    uint32_t checksum = 0;
    if (!pboot_marker_read(port, &marked_size, &checksum) || marked_size == 0 || marked_size > port->app_size) {
        return false;
    }
    uint8_t block[COMPARE_BLOCK];
    uint32_t running = PBOOT_CRC32_START;
    for (uint32_t done = 0; done < marked_size;) {
        const uint32_t step = marked_size - done < COMPARE_BLOCK ? marked_size - done : COMPARE_BLOCK;
        port->read(port->ctx, port->app_start + done, block, step);
        running = pboot_crc32_update(running, block, step);
        done += step;
    }
    if (pboot_crc32_final(running) != checksum) {
        return false;
    }
    if (size != NULL) {
        *size = marked_size;
    }
    return true;
}

void pboot_init(pboot_core *core, const pboot_port *port, const pboot_config *config, uint32_t now_ms) {
    memset(core, 0, sizeof *core);
    core->port = port;
    core->config = *config;
    core->stage = STAGE_IDLE;
    core->init_ms = now_ms;
    core->last_byte_ms = now_ms;
    core->app_valid = pboot_check_app(port, &core->app_size);
}

bool pboot_feed(pboot_core *core, const uint8_t *bytes, size_t len, uint32_t now_ms) {
    bool ended = false;
    size_t i = 0;
    while (i < len) {
        core->last_byte_ms = now_ms;
        ended = false;
        if (core->stage == STAGE_IDLE) {
            const uint8_t byte = bytes[i++];
            if (byte == PBOOT_FRAME_STX) {
                core->stage = STAGE_HEADER;
                core->have = 0;
                core->need = 4;
                core->wake_pending = false;
            } else if (byte == PBOOT_WAKE_BYTE) {
                on_wake(core, now_ms);
                ended = true;
            }
            continue;
        }
        const size_t room = core->need - core->have;
        const uint32_t step = (uint32_t)(len - i < room ? len - i : room);
        if (core->stage != STAGE_SKIP) {
            memcpy(core->frame + core->have, bytes + i, step);
        }
        core->have += step;
        i += step;
        if (core->have < core->need) {
            continue;
        }
        if (core->stage == STAGE_HEADER) {
            const uint32_t length = be16(core->frame + 2);
            if (length > PBOOT_MAX_PAYLOAD) {
                /* Too long for any command: its bytes are passed over, not parsed. */
                refuse_frame(core, PBOOT_REASON_TOO_LONG, length);
                core->stage = STAGE_SKIP;
                core->have = 0;
                core->need = length + 2u;
            } else {
                core->stage = STAGE_BODY;
                core->need = 4u + length + 2u;
            }
            continue;
        }
        const bool whole_frame = core->stage == STAGE_BODY;
        core->stage = STAGE_IDLE;
        ended = true;
        if (whole_frame) {
            on_frame(core);
        }
    }
    return ended;
}

void pboot_poll(pboot_core *core, uint32_t now_ms) {
    const uint32_t quiet = now_ms - core->last_byte_ms;
    if (core->wake_pending && quiet >= core->config.handshake_quiet_ms) {
        answer_wake(core, now_ms);
    }
    if (core->stage != STAGE_IDLE && core->config.frame_silence_ms > 0 && quiet >= core->config.frame_silence_ms) {
        pboot_note note = {PBOOT_NOTE_FRAME_EXPIRED, PBOOT_REASON_NONE, 0, 0, core->have, 0, 0};
        tell(core, note);
        core->stage = STAGE_IDLE;
    }
    if (!core->stay && core->app_valid && core->port->start_app != NULL &&
        now_ms - core->init_ms >= core->config.boot_window_ms) {
        core->stay = true; /* on a host, where start_app returns, it runs once */
        start_app(core);
    }
}

size_t pboot_wanted(const pboot_core *core) {
    return core->stage == STAGE_IDLE ? 1u : (size_t)(core->need - core->have);
}

bool pboot_deadline(const pboot_core *core, uint32_t *at_ms) {
    bool any = false;
    uint32_t at = 0;
    if (core->wake_pending) {
        at = core->last_byte_ms + core->config.handshake_quiet_ms;
        any = true;
    }
    if (core->stage != STAGE_IDLE && core->config.frame_silence_ms > 0) {
        const uint32_t drop = core->last_byte_ms + core->config.frame_silence_ms;
        if (!any || earlier(drop, at)) {
            at = drop;
        }
        any = true;
    }
    if (!core->stay && core->app_valid && core->port->start_app != NULL) {
        const uint32_t boot = core->init_ms + core->config.boot_window_ms;
        if (!any || earlier(boot, at)) {
            at = boot;
        }
        any = true;
    }
    if (any) {
        *at_ms = at;
    }
    return any;
}

void pboot_reset(pboot_core *core) {
    core->stage = STAGE_IDLE;
    core->wake_pending = false;
    abandon(core, PBOOT_REASON_RESET);
}

bool pboot_app_present(const pboot_core *core, uint32_t *size) {
    if (core->app_valid && size != NULL) {
        *size = core->app_size;
    }
    return core->app_valid;
}
