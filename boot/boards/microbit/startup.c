/* Start-up shared by the loader and the applications built here: the vector
 * table, then .data copied from flash and .bss cleared before main. */
#include <stdint.h>
#include <string.h>

/* Linker symbols. The stack's top is declared as a function only so that it
 * can stand in the table of handlers as its first entry. */
extern void __stack_top(void);
extern uint32_t __data_load;
extern uint32_t __data_start;
extern uint32_t __data_end;
extern uint32_t __bss_start;
extern uint32_t __bss_end;

int main(void);
void Reset_Handler(void);
/* Every exception but reset lands here; a program may give its own. */
void Exception_Handler(void) __attribute__((weak));

void Exception_Handler(void) {
    for (;;) {
    }
}

typedef void (*Vector)(void);

#define HANDLERS_2 Exception_Handler, Exception_Handler
#define HANDLERS_8 HANDLERS_2, HANDLERS_2, HANDLERS_2, HANDLERS_2
#define HANDLERS_16 HANDLERS_8, HANDLERS_8

/* Cortex-M0's 16 system entries (stack, reset, 14 exceptions), then the nRF51's 32 interrupts. */
__attribute__((section(".vectors"), used)) static const Vector g_vectors[48] = {
    __stack_top, Reset_Handler, HANDLERS_8, HANDLERS_2, HANDLERS_2, HANDLERS_2, HANDLERS_16, HANDLERS_16,
};

void Reset_Handler(void) {
    memcpy(&__data_start, &__data_load, (size_t)((char *)&__data_end - (char *)&__data_start));
    memset(&__bss_start, 0, (size_t)((char *)&__bss_end - (char *)&__bss_start));
    main();
    for (;;) {
    }
}
