#include "nvmc.h"

#include "memory_map.h"
#include "nrf51_registers.h"

static void wait_ready(void) {
    while (NVMC_READY == 0u) {
    }
}

void nvmc_erase_page(uint32_t address) {
    wait_ready();
    NVMC_CONFIG = NVMC_CONFIG_ERASE;
    wait_ready();
    NVMC_ERASEPAGE = address & ~(MICROBIT_FLASH_PAGE_SIZE - 1u);
    wait_ready();
    NVMC_CONFIG = NVMC_CONFIG_READ;
    wait_ready();
}

void nvmc_program(uint32_t address, const uint8_t *bytes, size_t count) {
    wait_ready();
    NVMC_CONFIG = NVMC_CONFIG_WRITE;
    wait_ready();
    size_t done = 0;
    while (done < count) {
        const uint32_t word_address = (address + done) & ~3u;
        uint32_t word = 0xFFFFFFFFu;
        /* Little-endian: the byte at word_address + k is bits 8k..8k+7. */
        for (uint32_t k = (address + done) - word_address; k < 4u && done < count; ++k, ++done) {
            word &= ~(0xFFu << (8u * k)) | ((uint32_t)bytes[done] << (8u * k));
        }
        *(volatile uint32_t *)word_address = word;
        wait_ready();
    }
    NVMC_CONFIG = NVMC_CONFIG_READ;
    wait_ready();
}
