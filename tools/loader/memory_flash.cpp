#include "memory_flash.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kEnd = std::uint64_t{MemoryFlash::kAppStart} + MemoryFlash::kAppSize;

}  // namespace

bool MemoryFlash::ErasePage(std::uint32_t addr) {
    if (addr % kPageSize != 0 || addr + std::uint64_t{kPageSize} > kEnd) {
        return false;
    }
    if (cells_.size() < addr + std::size_t{kPageSize}) {
        cells_.resize(addr + std::size_t{kPageSize}, 0xFF);
    }
    std::fill_n(cells_.begin() + addr, kPageSize, std::uint8_t{0xFF});
    return true;
}

bool MemoryFlash::Program(std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
    if (addr % kWordSize != 0 || len % kWordSize != 0 || addr + std::uint64_t{len} > kEnd) {
        return false;
    }
    if (cells_.size() < addr + std::size_t{len}) {
        cells_.resize(addr + std::size_t{len}, 0xFF);
    }
    for (std::uint32_t i = 0; i < len; ++i) {
        cells_[addr + i] &= data[i];
    }
    return true;
}

void MemoryFlash::Read(std::uint32_t addr, std::uint8_t* out, std::uint32_t len) const {
    for (std::uint32_t i = 0; i < len; ++i) {
        const std::size_t at = std::size_t{addr} + i;
        out[i] = at < cells_.size() ? cells_[at] : std::uint8_t{0xFF};
    }
}
