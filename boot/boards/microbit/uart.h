/* The micro:bit's serial line: UART0 at 115200 bit/s, 8N1, no flow control, polled. */
#ifndef PELMORA_MICROBIT_UART_H
#define PELMORA_MICROBIT_UART_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

void uart_init(void);
/* Takes one received byte into *byte; false when none is waiting. */
bool uart_try_read(uint8_t *byte);
/* Sends the bytes, each waiting until the UART has taken the one before. */
void uart_write(const uint8_t *bytes, size_t count);
void uart_write_text(const char *text);
/* Stops the UART so that a program started next finds it as after reset. */
void uart_shutdown(void);

#endif
