/* Waiting for the line without spinning: the CPU sleeps (WFI) until a byte
 * arrives or a millisecond has passed. Saves power on the board, and on QEMU
 * it leaves the host's processor to the emulator's thread that feeds the UART. */
#ifndef PELMORA_MICROBIT_IDLE_H
#define PELMORA_MICROBIT_IDLE_H

/* Sets up the wake-up sources. Interrupts stay masked (PRIMASK): a pending
 * one ends the sleep, and no handler runs. Needs uart_init and clock_init. */
void idle_init(void);
/* Sleeps until a byte is waiting in the UART or a millisecond has passed. */
void idle_wait(void);
/* Undoes idle_init, so that a program started next finds no interrupt enabled. */
void idle_shutdown(void);

#endif
