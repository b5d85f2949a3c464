/* The micro:bit as the loader core sees it: the NVMC's flash, UART0, and the
 * start of the application at 0x8000. */
#ifndef PELMORA_MICROBIT_PORT_H
#define PELMORA_MICROBIT_PORT_H

#include "boot_port.h"

extern const pboot_port g_microbitPort;

#endif
