/* The nRF51's flash through its controller (NVMC): 1 KiB pages erased to 0xFF,
 * 32-bit words programmed from 1 bits to 0 bits. The CPU stalls while the
 * controller works (datasheet maxima: 22.3 ms a page erase, 46.3 us a word). */
#ifndef PELMORA_MICROBIT_NVMC_H
#define PELMORA_MICROBIT_NVMC_H

#include <stddef.h>
#include <stdint.h>

/* Erases the page holding `address`. */
void nvmc_erase_page(uint32_t address);
/* Programs `count` bytes at `address`, a word at a time. Bytes of a word that
 * lie outside the range are written as 0xFF, which leaves them as they were. */
void nvmc_program(uint32_t address, const uint8_t *bytes, size_t count);

#endif
