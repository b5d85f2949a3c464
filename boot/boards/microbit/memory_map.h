/* Where things live in the micro:bit's flash (256 KiB, 1 KiB pages) and RAM (16 KiB).
 *
 *   0x00000000 .. 0x00007BFF  the loader (its code stays well under 8 KiB)
 *   0x00007C00 .. 0x00007FFF  the marker page: size and checksum of a whole, verified image
 *   0x00008000 .. 0x0003FFFF  the application (224 KiB), its vector table first
 *   0x20000000 .. 0x20003FFF  RAM: the loader's buffers, then its stack at the top
 *
 * The linker scripts (loader.ld, application.ld) hold the same numbers. */
#ifndef PELMORA_MICROBIT_MEMORY_MAP_H
#define PELMORA_MICROBIT_MEMORY_MAP_H

#define MICROBIT_FLASH_PAGE_SIZE 1024u
#define MICROBIT_MARKER_ADDRESS 0x00007C00u
#define MICROBIT_APP_START 0x00008000u
#define MICROBIT_APP_END 0x00040000u
#define MICROBIT_RAM_START 0x20000000u
#define MICROBIT_RAM_END 0x20004000u

#endif
