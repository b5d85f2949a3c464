/* The micro:bit's loader. At reset it checks the application's marker, then
 * listens for a host's wake-up byte for BOOT_WINDOW_MS; with none, it starts
 * a valid application. A host that speaks in time, or no valid application,
 * keeps the board in the loader until the next reset. The loader sends
 * nothing but the protocol's replies. */
#include <stdint.h>

#include "boot_core.h"
#include "clock.h"
#include "idle.h"
#include "microbit_port.h"
#include "uart.h"

/* A host that is already calling sends a wake-up byte every 50 ms: ten of
 * them fall in the window. */
#define BOOT_WINDOW_MS 500u

static const pboot_config kConfig = {
    .reply_command = 0x0000u,
    /* A frame whose bytes stop for this long is dropped, so that a host
     * that gave up in the middle of one does not leave the loader waiting
     * for its end. A host writes a frame back to back, but a busy computer
     * (and QEMU on one) can pause the line for tens of milliseconds inside a
     * frame: 40 ms dropped several chunks in a hundred on a loaded 2-core
     * machine. The price of the margin: a host started within 250 ms of one
     * that died mid-frame has its wake-up bytes (50 ms apart) taken for that
     * frame's bytes, and its handshake fails once. */
    .frame_silence_ms = 250u,
    /* Wake-up bytes that arrive together (sent while nobody read them) get
     * one answer, not one each, which would shift the host's replies. */
    .handshake_quiet_ms = 5u,
    .handshake_holdoff_ms = 200u,
    .boot_window_ms = BOOT_WINDOW_MS,
};

static pboot_core g_core;

/* How long the marker check at reset took, in microseconds. Read through a
 * debugger or QEMU's monitor (`x/1wd &g_bootCheckMicros`, the address from
 * the ELF's symbols) while the loader runs. */
volatile uint32_t g_bootCheckMicros;

int main(void) {
    uart_init();
    clock_init();
    const uint32_t checkStart = clock_micros();
    pboot_init(&g_core, &g_microbitPort, &kConfig, clock_millis());
    g_bootCheckMicros = clock_micros() - checkStart;
    idle_init();

    for (;;) {
        uint8_t bytes[16];
        size_t count = 0;
        while (count < sizeof bytes && uart_try_read(&bytes[count])) {
            ++count;
        }
        const uint32_t now = clock_millis();
        if (count > 0u) {
            pboot_feed(&g_core, bytes, count, now);
        }
        pboot_poll(&g_core, now);
        if (count == 0u) {
            idle_wait();
        }
    }
}
