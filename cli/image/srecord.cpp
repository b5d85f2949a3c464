/*
 * Parses Motorola S-record text into placed bytes. ParseRecord reads the type digit and decodes
 * the remaining hex pairs. It checks the count and the one's-complement checksum before reading a
 * big-endian address, whose width comes from kAddressBytes by type. ReadSrecord places S1 to S3
 * data at its own address, ignores S0, S5 and S6, and stops at the first S7 to S9.
 * LooksLikeSrecord accepts a file when its first line parses.
 */
#include "image/srecord.h"

#include <array>
#include <cstdio>
#include <vector>

#include "image/text_records.h"

namespace {

// Address bytes of S0 to S9; 0 for the reserved S4.
constexpr std::array<std::size_t, 10> kAddressBytes{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

struct Record {
    int type = 0;
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;  // count, address, data, checksum
    // Index of the first data byte, just after the count and address bytes.
    std::size_t dataStart = 0;
    const std::uint8_t* Data() const { return bytes.data() + dataStart; }
    // The trailing checksum is left out, so a record of only count, address and checksum has no
    // data.
    std::size_t DataSize() const { return bytes.size() - dataStart - 1; }
};

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFU);
    return text;
}

std::optional<std::string> ParseRecord(std::string_view line, Record& record) {
    // S4 is refused here, so its zero in kAddressBytes is never used as a width.
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9' || line[1] == '4') {
        return "'" + std::string(line.substr(0, 2)) + "' is not an S-record type (S0-S3, S5-S9)";
    }
    record.type = line[1] - '0';
    if (const std::optional<std::string> fault = DecodeHexPairs(line.substr(2), record.bytes)) {
        return fault;
    }
    const std::size_t addressBytes = kAddressBytes[static_cast<std::size_t>(record.type)];
    // At least a count, the address and a checksum must be present; an S3 needs six bytes, or
    // reading its address would run past the end.
    if (record.bytes.empty() || record.bytes.size() < 1 + addressBytes + 1) {
        return "too short for an S" + std::to_string(record.type) + " record";
    }
    const std::size_t count = record.bytes[0];
    // The count covers the address, data and checksum but not itself, hence the one added.
    if (record.bytes.size() != count + 1) {
        return "the record says " + std::to_string(count) + " bytes follow but " +
               std::to_string(record.bytes.size() - 1) + " do";
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < record.bytes.size(); ++i) {
        sum += record.bytes[i];
    }
    // The checksum is the one's complement of the low byte of the sum of count, address and data:
    // a sum of 0x1F4 needs 0x0B.
    const unsigned expected = ~sum & 0xFFU;
    if (record.bytes.back() != expected) {
        return "bad checksum " + Hex2(record.bytes.back()) + " (the record needs " + Hex2(expected) + ")";
    }
    record.address = 0;
    // Address bytes are big-endian: S2 bytes 08 00 80 give 0x080080.
    for (std::size_t i = 1; i <= addressBytes; ++i) {
        record.address = record.address << 8 | record.bytes[i];
    }
    record.dataStart = 1 + addressBytes;
    return std::nullopt;
}

}  // namespace

bool LooksLikeSrecord(std::string_view start) {
    const std::optional<std::string_view> line = FirstTextLine(start);
    Record record;
    return line && !ParseRecord(*line, record);
}

ImageRead ReadSrecord(std::string_view text) {
    PlacedBytes placed;
    Record record;
    for (const TextLine& line : SplitLines(text)) {
        if (line.text.empty()) {
            continue;
        }
        if (const std::optional<std::string> fault = ParseRecord(line.text, record)) {
            return {{}, ImageFault{*fault, line.number, false}};
        }
        if (record.type >= 1 && record.type <= 3) {
            placed.Add(record.address, record.Data(), record.DataSize(), line.number);
        } else if (record.type >= 7) {
            return placed.Flatten();
        }
    }
    return {{}, ImageFault{"no termination record (S7, S8 or S9): the file may have been cut short", 0, false}};
}
