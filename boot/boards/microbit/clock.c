#include "clock.h"

#include "nrf51_registers.h"

/* The timer's microseconds wrap every 2^32 us; these carry on from them. */
static uint32_t g_lastMicros;
static uint32_t g_millis;
static uint32_t g_microsCarried;

void clock_init(void) {
    TIMER0_TASKS_STOP = 1u;
    TIMER0_MODE = TIMER_MODE_TIMER;
    TIMER0_BITMODE = TIMER_BITMODE_32;
    TIMER0_PRESCALER = 4u; /* 16 MHz / 2^4 = 1 MHz */
    TIMER0_TASKS_CLEAR = 1u;
    TIMER0_TASKS_START = 1u;
    g_lastMicros = 0u;
    g_millis = 0u;
    g_microsCarried = 0u;
}

uint32_t clock_micros(void) {
    TIMER0_TASKS_CAPTURE0 = 1u;
    return TIMER0_CC0;
}

uint32_t clock_millis(void) {
    const uint32_t now = clock_micros();
    /* Unsigned difference: right across the timer's wrap, as long as the caller looks within 71 minutes. */
    g_microsCarried += now - g_lastMicros;
    g_lastMicros = now;
    g_millis += g_microsCarried / 1000u;
    g_microsCarried %= 1000u;
    return g_millis;
}

void clock_shutdown(void) {
    TIMER0_TASKS_STOP = 1u;
    TIMER0_TASKS_CLEAR = 1u;
    TIMER0_PRESCALER = 0u;
    TIMER0_BITMODE = 0u;
}
