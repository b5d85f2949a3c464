/* Cortex-M0 has no vector table offset register: every exception goes
 * through the loader's table at 0. The loader itself runs with no interrupt
 * enabled, so each of its handlers passes the exception on to the
 * application's handler of the same number in the table at 0x8000, with the
 * exception's own return address and stack frame untouched. */
#include "memory_map.h"

void Exception_Handler(void) __attribute__((naked));

void Exception_Handler(void) {
    __asm volatile(".syntax unified\n\t"
                   "mrs r0, ipsr\n\t"
                   "lsls r0, r0, #2\n\t"      /* exception number * 4: its entry in a table */
                   "movs r1, #1\n\t"
                   "lsls r1, r1, #15\n\t"     /* 0x8000, the application's table */
                   "ldr r0, [r1, r0]\n\t"
                   "bx r0\n\t");
}

_Static_assert(MICROBIT_APP_START == (1u << 15), "the forwarder builds the table's address as 1 << 15");
