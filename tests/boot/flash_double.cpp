#include "flash_double.h"

#include <algorithm>

FlashDouble::FlashDouble(std::uint32_t bytes, std::uint32_t pageSize, std::uint32_t wordSize)
    : cells_(bytes, 0xFF), programmed_(bytes / wordSize, false), pageSize_(pageSize), wordSize_(wordSize) {}

bool FlashDouble::Begin() {
    if (off_ || failing_) {
        return false;
    }
    tearing_ = false;
    if (cutAt_ && operations_ == *cutAt_) {
        off_ = true;
        tearing_ = cutHow_ == Cut::Torn;
        ++operations_;
        return tearing_;
    }
    ++operations_;
    return true;
}

bool FlashDouble::ErasePage(std::uint32_t addr) {
    if (addr % pageSize_ != 0 || addr + pageSize_ > cells_.size()) {
        violations_.push_back("erase of a page at " + std::to_string(addr));
        return false;
    }
    if (!Begin()) {
        return false;
    }
    ++erases_;
    // Torn: the first half of the page is erased, the rest keeps what it held.
    const std::uint32_t end = tearing_ ? pageSize_ / 2 : pageSize_;
    std::fill_n(cells_.begin() + addr, end, std::uint8_t{0xFF});
    std::fill_n(programmed_.begin() + addr / wordSize_, end / wordSize_, false);
    return !tearing_;
}

bool FlashDouble::Program(std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
    if (addr % wordSize_ != 0 || len % wordSize_ != 0 || addr + len > cells_.size()) {
        violations_.push_back("program of " + std::to_string(len) + " bytes at " + std::to_string(addr));
        return false;
    }
    for (std::uint32_t at = addr; at < addr + len; at += wordSize_) {
        if (!Begin()) {
            return false;
        }
        ++words_;
        const std::size_t word = at / wordSize_;
        if (programmed_[word]) {
            violations_.push_back("word at " + std::to_string(at) + " programmed twice without an erase");
        }
        programmed_[word] = true;
        const std::uint8_t* from = data + (at - addr);
        for (std::uint32_t i = 0; i < wordSize_; ++i) {
            const std::uint8_t want = from[i];
            std::uint8_t& cell = cells_[at + i];
            if ((cell & want) != want) {
                violations_.push_back("bit from 0 to 1 asked at " + std::to_string(at + i));
            }
            // Torn: only the word's first half takes its bits.
            if (!tearing_ || i < wordSize_ / 2) {
                cell = static_cast<std::uint8_t>(cell & want);
            }
        }
        if (tearing_) {
            return false;
        }
    }
    return true;
}

void FlashDouble::Read(std::uint32_t addr, std::uint8_t* out, std::uint32_t len) const {
    if (addr + len > cells_.size()) {
        std::fill_n(out, len, std::uint8_t{0});
        return;
    }
    std::copy_n(cells_.begin() + addr, len, out);
}

void FlashDouble::CutAt(std::uint64_t index, Cut how) {
    cutAt_ = operations_ + index;
    cutHow_ = how;
}

void FlashDouble::PowerOn() {
    off_ = false;
    tearing_ = false;
    cutAt_.reset();
}

std::vector<std::uint8_t> FlashDouble::Bytes(std::uint32_t addr, std::uint32_t len) const {
    return {cells_.begin() + addr, cells_.begin() + addr + len};
}
