#include "microbit_port.h"

#include <string.h>

#include "app_start.h"
#include "clock.h"
#include "memory_map.h"
#include "nvmc.h"
#include "uart.h"

/* An erase that left a bit at 0 has failed: the core then answers 'E' 'X'
 * and the host sends the chunk again. */
static bool erase_page(void *ctx, uint32_t addr) {
    (void)ctx;
    nvmc_erase_page(addr);
    const volatile uint32_t *word = (const volatile uint32_t *)addr;
    for (uint32_t i = 0; i < MICROBIT_FLASH_PAGE_SIZE / 4u; ++i) {
        if (word[i] != 0xFFFFFFFFu) {
            return false;
        }
    }
    return true;
}

/* The core reads every chunk back after programming it, so the write itself
 * reports no failure of its own. */
static bool program(void *ctx, uint32_t addr, const uint8_t *data, uint32_t len) {
    (void)ctx;
    nvmc_program(addr, data, len);
    return true;
}

static void read(void *ctx, uint32_t addr, uint8_t *out, uint32_t len) {
    (void)ctx;
    memcpy(out, (const void *)addr, len);
}

static void send(void *ctx, const uint8_t *bytes, uint32_t len) {
    (void)ctx;
    uart_write(bytes, len);
}

/* Returns, leaving the board in its loader, when the image's vector table
 * cannot be a program's. */
static void start_app(void *ctx, uint32_t app_start_address) {
    (void)ctx;
    (void)app_start_address;
    if (!app_vectors_plausible()) {
        return;
    }
    /* The last reply's final byte is still leaving the UART's shift
     * register: two byte times at 115200 bit/s before the UART stops. */
    const uint32_t since = clock_micros();
    while (clock_micros() - since < 200u) {
    }
    app_start();
}

const pboot_port g_microbitPort = {
    .ctx = NULL,
    .page_size = MICROBIT_FLASH_PAGE_SIZE,
    .write_size = 4u,
    .app_start = MICROBIT_APP_START,
    .app_size = MICROBIT_APP_END - MICROBIT_APP_START,
    .marker_addr = MICROBIT_MARKER_ADDRESS,
    .erase_page = erase_page,
    .program = program,
    .read = read,
    .send = send,
    .start_app = start_app,
    .begin_image = NULL,
    .admit_chunk = NULL,
    .note = NULL,
};
