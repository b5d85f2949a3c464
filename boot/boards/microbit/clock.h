/* A free-running microsecond and millisecond clock on TIMER0 (1 MHz, 32 bits). */
#ifndef PELMORA_MICROBIT_CLOCK_H
#define PELMORA_MICROBIT_CLOCK_H

#include <stdint.h>

void clock_init(void);
/* Microseconds since clock_init, wrapping after about 71 minutes. */
uint32_t clock_micros(void);
/* Milliseconds since clock_init; wraps after 49 days, so callers compare differences. */
uint32_t clock_millis(void);
void clock_shutdown(void);

#endif
