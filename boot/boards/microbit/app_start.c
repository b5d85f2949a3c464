#include "app_start.h"

#include <stdint.h>

#include "clock.h"
#include "idle.h"
#include "memory_map.h"
#include "uart.h"

static uint32_t app_vector(uint32_t index) {
    return ((const volatile uint32_t *)MICROBIT_APP_START)[index];
}

bool app_vectors_plausible(void) {
    const uint32_t stack = app_vector(0);
    const uint32_t reset = app_vector(1);
    const bool stack_ok = stack > MICROBIT_RAM_START && stack <= MICROBIT_RAM_END && (stack & 3u) == 0u;
    const bool reset_ok = (reset & 1u) == 1u && reset > MICROBIT_APP_START && reset < MICROBIT_APP_END;
    return stack_ok && reset_ok;
}

void app_start(void) {
    const uint32_t stack = app_vector(0);
    const uint32_t reset = app_vector(1);
    idle_shutdown();
    uart_shutdown();
    clock_shutdown();
    __asm volatile("msr msp, %0\n\t"
                   "bx %1\n\t"
                   :
                   : "r"(stack), "r"(reset)
                   : "memory");
    for (;;) {
    }
}
