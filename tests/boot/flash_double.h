#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Flash as a microcontroller has it: erased to 0xFF a page at a time,
// programmed a word at a time, bits only ever going from 1 to 0. It records
// every rule a loader breaks (a word programmed twice without an erase, a bit
// asked to go from 0 to 1, an unaligned step) instead of hiding it.
//
// It can also lose power at a chosen flash operation: that erase or word is
// not done at all, or is torn (half a page erased, half a word's bits
// programmed), and nothing after it happens until PowerOn.
class FlashDouble {
public:
    enum class Cut { Clean, Torn };

    FlashDouble(std::uint32_t bytes, std::uint32_t pageSize, std::uint32_t wordSize);

    bool ErasePage(std::uint32_t addr);
    bool Program(std::uint32_t addr, const std::uint8_t* data, std::uint32_t len);
    void Read(std::uint32_t addr, std::uint8_t* out, std::uint32_t len) const;

    // Cuts the power at operation `index` (0 = the next erase or word from now).
    void CutAt(std::uint64_t index, Cut how);
    bool PoweredOff() const { return off_; }
    // Power back: the flash keeps what it holds.
    void PowerOn();
    // While on, every erase and program fails and changes nothing (a flash
    // controller that reports an error).
    void Fail(bool on) { failing_ = on; }

    // Erases and words done (or begun) since construction.
    std::uint64_t Operations() const { return operations_; }
    std::uint64_t Erases() const { return erases_; }
    std::uint64_t Words() const { return words_; }

    const std::vector<std::string>& Violations() const { return violations_; }
    std::vector<std::uint8_t> Bytes(std::uint32_t addr, std::uint32_t len) const;
    // Changes a byte behind the loader's back, as a worn cell or a stray write would.
    void Poke(std::uint32_t addr, std::uint8_t value) { cells_[addr] = value; }

private:
    // True when the operation may go ahead; handles the cut.
    bool Begin();

    std::vector<std::uint8_t> cells_;
    std::vector<bool> programmed_;  // per word, since its page was last erased
    std::uint32_t pageSize_;
    std::uint32_t wordSize_;
    std::uint64_t operations_ = 0;
    std::uint64_t erases_ = 0;
    std::uint64_t words_ = 0;
    std::optional<std::uint64_t> cutAt_;
    Cut cutHow_ = Cut::Clean;
    bool tearing_ = false;
    bool off_ = false;
    bool failing_ = false;
    std::vector<std::string> violations_;
};
