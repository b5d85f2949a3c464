#include "image/image_data.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "wire_constants.h"

void PlacedBytes::Add(std::uint64_t address, const std::uint8_t* data, std::size_t size, std::size_t line) {
    if (size == 0) {
        return;
    }
    pieces_.push_back({address, bytes_.size(), size, line});
    bytes_.insert(bytes_.end(), data, data + size);
}

ImageRead PlacedBytes::Flatten() const {
    ImageRead read;
    if (pieces_.empty()) {
        read.fault = ImageFault{"no data to load", 0, true};
        return read;
    }
    std::vector<Piece> sorted = pieces_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Piece& a, const Piece& b) { return a.address < b.address; });
    const std::uint64_t base = sorted.front().address;
    std::uint64_t end = base;
    const Piece* reaching = nullptr;  // the piece that reaches furthest so far
    for (const Piece& piece : sorted) {
        if (piece.address > UINT64_MAX - piece.size) {
            read.fault = ImageFault{"data at " + HexAddress(piece.address) + " runs past the end of the address space",
                                    piece.line, false};
            return read;
        }
        if (reaching != nullptr && piece.address < end) {
            const Piece& later = piece.line > reaching->line ? piece : *reaching;
            const Piece& earlier = piece.line > reaching->line ? *reaching : piece;
            read.fault = ImageFault{"data at " + HexAddress(piece.address) + " overlaps data already given" +
                                        (earlier.line != 0 ? " on line " + std::to_string(earlier.line) : ""),
                                    later.line, false};
            return read;
        }
        if (piece.address + piece.size > end || reaching == nullptr) {
            end = piece.address + piece.size;
            reaching = &piece;
        }
    }
    const std::uint64_t span = end - base;
    if (span >= static_cast<std::uint64_t>(kMaxImageBytes)) {
        read.fault = ImageFault{"the data spans " + HexAddress(base) + "\u2013" + HexAddress(end - 1) + ", " +
                                    std::to_string(span) + " bytes; the device takes at most " +
                                    std::to_string(kMaxImageBytes - 1),
                                0, true};
        return read;
    }
    read.data.base = base;
    read.data.bytes.assign(static_cast<std::size_t>(span), 0xFF);
    for (const Piece& piece : sorted) {
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(piece.offset), piece.size,
                    read.data.bytes.begin() + static_cast<std::ptrdiff_t>(piece.address - base));
    }
    return read;
}

std::string HexAddress(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, address);
    return text;
}
