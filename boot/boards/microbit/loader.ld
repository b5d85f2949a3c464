/* The loader: flash from 0 up to the marker page at 0x7C00, RAM all 16 KiB.
 * The application's region starts at 0x8000 (see memory_map.h). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 0x7C00
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 16K
}
INCLUDE sections.ld
