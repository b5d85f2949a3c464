#include "idle.h"

#include "clock.h"
#include "nrf51_registers.h"

void idle_init(void) {
    __asm volatile("cpsid i" ::: "memory");
    UART_INTENSET = UART_INT_RXDRDY;
    TIMER0_INTENSET = TIMER_INT_COMPARE1;
    NVIC_ISER = (1u << UART0_IRQ) | (1u << TIMER0_IRQ);
}

void idle_wait(void) {
    TIMER0_EVENTS_COMPARE1 = 0u;
    TIMER0_CC1 = clock_micros() + 1000u;
    /* A byte that arrived before this point keeps the UART's interrupt
     * pending, and WFI then returns at once. */
    __asm volatile("dsb\n\twfi" ::: "memory");
    TIMER0_EVENTS_COMPARE1 = 0u;
    NVIC_ICPR = (1u << UART0_IRQ) | (1u << TIMER0_IRQ);
}

void idle_shutdown(void) {
    NVIC_ICER = (1u << UART0_IRQ) | (1u << TIMER0_IRQ);
    UART_INTENCLR = UART_INT_RXDRDY;
    TIMER0_INTENCLR = TIMER_INT_COMPARE1;
    NVIC_ICPR = (1u << UART0_IRQ) | (1u << TIMER0_IRQ);
    __asm volatile("cpsie i" ::: "memory");
}
