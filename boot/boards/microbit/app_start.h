/* Handing the board over to the application whose vector table is at 0x8000. */
#ifndef PELMORA_MICROBIT_APP_START_H
#define PELMORA_MICROBIT_APP_START_H

#include <stdbool.h>

/* True when the table's first two words can be an application's: a stack
 * pointer inside RAM, word-aligned, and a Thumb reset vector inside the
 * application's region. Checked before every start, so that an image that
 * is not a program (random bytes, another board's firmware) leaves the
 * board in its loader rather than faulting. */
bool app_vectors_plausible(void);
/* Stops the loader's peripherals, loads the application's stack pointer and
 * jumps to its reset vector. Does not return. */
void app_start(void) __attribute__((noreturn));

#endif
