/* An application started by the loader: its vector table at 0x8000, where the
 * loader looks for the stack pointer and the reset vector. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00008000, LENGTH = 224K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 16K
}
INCLUDE sections.ld
