#pragma once

#include <cstdint>
#include <vector>

// The virtual device's flash: the loader core's marker page at 0, then an
// application region large enough for any image the 24-bit size field can
// announce. Held in memory and grown only as far as pages are erased;
// everything beyond reads as erased. It keeps flash's rules: erase sets a
// page to 0xFF, programming only clears bits.
class MemoryFlash {
public:
    static constexpr std::uint32_t kPageSize = 4096;
    static constexpr std::uint32_t kWordSize = 4;
    static constexpr std::uint32_t kMarkerAddr = 0;
    static constexpr std::uint32_t kAppStart = kPageSize;
    static constexpr std::uint32_t kAppSize = 16u * 1024 * 1024;

    bool ErasePage(std::uint32_t addr);
    bool Program(std::uint32_t addr, const std::uint8_t* data, std::uint32_t len);
    void Read(std::uint32_t addr, std::uint8_t* out, std::uint32_t len) const;

private:
    std::vector<std::uint8_t> cells_;
};
