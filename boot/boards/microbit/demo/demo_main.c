/* A tiny application for the loader to start: a banner on the serial line
 * once a second, so that a user sees that what was loaded runs. */
#include <stdint.h>

#include "../clock.h"
#include "../uart.h"

int main(void) {
    uart_init();
    clock_init();
    uint32_t next = clock_millis();
    for (;;) {
        uart_write_text("Pelmora demo application: running from 0x00008000\r\n");
        next += 1000u;
        while ((int32_t)(clock_millis() - next) < 0) {
        }
    }
}
