#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes a device gets, as objcopy -O binary makes them from an image
// that places data at addresses: from the lowest address loaded, gaps 0xFF.
struct ImageData {
    std::uint64_t base = 0;
    std::vector<std::uint8_t> bytes;
};

// Why an image file cannot be turned into bytes.
struct ImageFault {
    std::string what;
    std::size_t line = 0;  // the text line at fault, 0 when not about one
    bool badSpan = false;  // the data is well formed but nothing or too much to send
};

// A reader's result: the bytes, or the fault.
struct ImageRead {
    ImageData data;
    std::optional<ImageFault> fault;
};

// Data collected record by record, then laid out flat. Records may come in
// any order; two that write the same address are refused, since which one
// the device should get is anybody's guess.
class PlacedBytes {
public:
    void Add(std::uint64_t address, const std::uint8_t* data, std::size_t size, std::size_t line);
    // The flat image, refused when records overlap, when there is no data, or
    // when it spans 16 MiB or more.
    ImageRead Flatten() const;

private:
    struct Piece {
        std::uint64_t address;
        std::size_t offset;  // into bytes_
        std::size_t size;
        std::size_t line;
    };
    std::vector<Piece> pieces_;
    std::vector<std::uint8_t> bytes_;
};

// "0x08008000": at least eight upper-case hex digits.
std::string HexAddress(std::uint64_t address);
