/*
 * Parses Intel HEX text into placed bytes. ParseRecord takes one line and fills a Record that is
 * reused from line to line: it decodes the hex pairs, then checks the length, the checksum and the
 * data size each type requires. ReadIntelHex keeps a base set by type 02 and 04 records and adds
 * each data record at that base plus its 16-bit offset to a PlacedBytes, which it flattens into
 * the result at the end-of-file record. LooksLikeIntelHex runs the same parse on the first line
 * only, so recognising a file and reading it agree on what a record is.
 */
#include "image/intel_hex.h"

#include <cstdio>
#include <vector>

#include "image/text_records.h"

namespace {

// The bytes every record holds around its data: one count, two address, one type and one checksum.
// A record with no data is exactly these five.
constexpr std::size_t kRecordOverhead = 5;  // count, address (2), type, checksum

enum RecordType : std::uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentBase = 0x02,
    kSegmentStart = 0x03,
    kLinearBase = 0x04,
    kLinearStart = 0x05,
};

struct Record {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> bytes;  // the whole record, checksum included
    // Data starts at index 4, after the count, the two address bytes and the type; DataSize leaves
    // out those four and the trailing checksum.
    const std::uint8_t* Data() const { return bytes.data() + 4; }
    std::size_t DataSize() const { return bytes.size() - kRecordOverhead; }
    // The first two data bytes, big-endian: an address record's value.
    std::uint64_t Word() const { return std::uint64_t{bytes[4]} << 8 | bytes[5]; }
};

// Masks to the low byte so that a sum or difference wider than a byte prints as the two digits a
// checksum holds.
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFU);
    return text;
}

// The record on `line`, or what is wrong with it.
std::optional<std::string> ParseRecord(std::string_view line, Record& record) {
    if (line.empty() || line.front() != ':') {
        return std::string("a record starts with ':'");
    }
    if (const std::optional<std::string> fault = DecodeHexPairs(line.substr(1), record.bytes)) {
        return fault;
    }
    // Checked before bytes[0] to bytes[3] are read, so a line of fewer than five byte pairs is
    // refused rather than read past its end.
    if (record.bytes.size() < kRecordOverhead) {
        return std::string("too short for a record");
    }
    const std::size_t count = record.bytes[0];
    // The count names only the data bytes, so a count of 4 needs 9 bytes in all.
    if (record.bytes.size() != count + kRecordOverhead) {
        return "the record says " + std::to_string(count) + " data bytes but holds " +
               std::to_string(record.bytes.size() - kRecordOverhead);
    }
    // The sum of every byte, checksum included, must be 0 modulo 256; the checksum that would make
    // it so is the given one minus the sum, which Hex2 cuts to a byte.
    unsigned sum = 0;
    for (const std::uint8_t b : record.bytes) {
        sum += b;
    }
    if ((sum & 0xFFU) != 0) {
        return "bad checksum " + Hex2(record.bytes.back()) + " (the record needs " + Hex2(record.bytes.back() - sum) +
               ")";
    }
    record.offset = static_cast<std::uint16_t>(record.bytes[1] << 8 | record.bytes[2]);
    record.type = record.bytes[3];
    // Data records may hold any count, but every other type has a fixed size, so a 02 or 04 record
    // that passes always has the two bytes Word reads.
    std::size_t needed = count;
    switch (record.type) {
    case kData: break;
    case kEndOfFile: needed = 0; break;
    case kSegmentBase:
    case kLinearBase: needed = 2; break;
    case kSegmentStart:
    case kLinearStart: needed = 4; break;
    default: return "record type " + Hex2(record.type) + " is not an Intel HEX type";
    }
    if (count != needed) {
        return "a type " + Hex2(record.type) + " record holds " + std::to_string(needed) + " data bytes, not " +
               std::to_string(count);
    }
    return std::nullopt;
}

}  // namespace

bool LooksLikeIntelHex(std::string_view start) {
    const std::optional<std::string_view> line = FirstTextLine(start);
    Record record;
    return line && !ParseRecord(*line, record);
}

ImageRead ReadIntelHex(std::string_view text) {
    PlacedBytes placed;
    std::uint64_t base = 0;
    Record record;
    for (const TextLine& line : SplitLines(text)) {
        if (line.text.empty()) {
            continue;
        }
        // On success ParseRecord has overwritten the type, offset and bytes used below, so nothing
        // from the previous line leaks through.
        if (const std::optional<std::string> fault = ParseRecord(line.text, record)) {
            return {{}, ImageFault{*fault, line.number, false}};
        }
        switch (record.type) {
        // Address is base plus the 16-bit offset: after a 04 record holding 0x0800 the base is
        // 0x08000000, and offset 0x8000 lands at 0x08008000.
        case kData: placed.Add(base + record.offset, record.Data(), record.DataSize(), line.number); break;
        case kEndOfFile: return placed.Flatten();
        // A segment base is the word times 16, so 0x1000 gives 0x10000; each 02 or 04 record
        // replaces the base rather than adding to it.
        case kSegmentBase: base = record.Word() << 4; break;
        case kLinearBase: base = record.Word() << 16; break;
        // Types 03 and 05 carry start addresses only and are passed over.
        default: break;
        }
    }
    return {{}, ImageFault{"no end-of-file record (:00000001FF): the file may have been cut short", 0, false}};
}
