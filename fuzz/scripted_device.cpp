#include "scripted_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "frame_codec.h"
#include "job_flags.h"

#define REQUIRE(ok) ((ok) ? void() : Fail(__LINE__))

namespace {

constexpr std::uint8_t kWakeByte = 'Z';
constexpr std::uint16_t kReplyCommand = 0xB200;
constexpr std::size_t kChunk = 4096;
// A chunk's payload: a zero, its 24-bit offset, a zero, then the image's bytes.
constexpr std::size_t kChunkHeader = 5;

// Names the broken check before aborting, so a finding explains itself.
[[noreturn]] void Fail(int line) {
    std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
    std::abort();
}

std::uint32_t Get24(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
}

bool CrcMatches(std::span<const std::uint8_t> frame, std::uint16_t crc) {
    return frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
}

}  // namespace

ReplyBytes::ReplyBytes(std::initializer_list<std::uint8_t> bytes) : ReplyBytes(std::span(bytes.begin(), bytes.size())) {}

ReplyBytes::ReplyBytes(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
    REQUIRE(bytes.size() <= kCapacity);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

void ReplyBytes::Shorten(std::size_t size) {
    REQUIRE(size <= size_);
    size_ = size;
}

bool ReplyBytes::operator==(const ReplyBytes& other) const { return std::ranges::equal(View(), other.View()); }

ReplyBytes ReplyFrame(const ReplyBytes& payload) {
    REQUIRE(payload.Size() + kFrameOverheadBytes <= ReplyBytes::kCapacity);
    std::array<std::uint8_t, ReplyBytes::kCapacity> frame{FRAME_STX, kReplyCommand >> 8, kReplyCommand & 0xFF, 0,
                                                          static_cast<std::uint8_t>(payload.Size())};
    std::ranges::copy(payload.View(), frame.begin() + kFrameHeaderBytes);
    const std::size_t crcAt = kFrameHeaderBytes + payload.Size();
    const std::uint16_t crc = Crc16(std::span(frame).subspan(1, crcAt - 1));
    frame[crcAt] = static_cast<std::uint8_t>(crc >> 8);
    frame[crcAt + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    return ReplyBytes(std::span(frame).first(crcAt + 2));
}

std::vector<std::uint16_t> ChunkFrameCrcs(std::span<const std::uint8_t> image) {
    std::vector<std::uint16_t> crcs;
    std::vector<std::uint8_t> summed;
    for (std::size_t offset = 0; offset < image.size(); offset += kChunk) {
        const std::size_t count = std::min(kChunk, image.size() - offset);
        const std::size_t length = kChunkHeader + count;
        summed = {CMD_APP_DATA >> 8,
                  CMD_APP_DATA & 0xFF,
                  static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length & 0xFF),
                  0,
                  static_cast<std::uint8_t>(offset >> 16),
                  static_cast<std::uint8_t>((offset >> 8) & 0xFF),
                  static_cast<std::uint8_t>(offset & 0xFF),
                  0};
        summed.insert(summed.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                      image.begin() + static_cast<std::ptrdiff_t>(offset + count));
        crcs.push_back(Crc16(summed));
    }
    return crcs;
}

ScriptedDevice::ScriptedDevice(ScriptedLine& line) : line_(line) {}

void ScriptedDevice::Start(std::span<const std::uint8_t> decisions, std::span<const std::uint8_t> image,
                           std::span<const std::uint16_t> chunkCrcs) {
    REQUIRE(chunkCrcs.size() == (image.size() + kChunk - 1) / kChunk);
    decisions_ = decisions;
    image_ = image;
    chunkCrcs_ = chunkCrcs;
    inbox_.clear();
    messages_.clear();
    replies_.clear();
    sent_ = 0;
    stopPressed_ = false;
}

void ScriptedDevice::Receive(std::span<const std::uint8_t> bytes) {
    inbox_.insert(inbox_.end(), bytes.begin(), bytes.end());
    for (;;) {
        if (inbox_.empty()) {
            return;
        }
        Message message;
        message.readBefore = line_.Consumed().size();
        std::size_t used = 0;
        if (inbox_[0] == kWakeByte) {
            used = 1;
        } else {
            REQUIRE(inbox_[0] == FRAME_STX);
            if (inbox_.size() < kFrameHeaderBytes) {
                return;
            }
            const std::size_t length = (std::size_t{inbox_[3]} << 8) | inbox_[4];
            if (inbox_.size() < length + kFrameOverheadBytes) {
                return;
            }
            used = length + kFrameOverheadBytes;
            Take(std::span(inbox_.data(), used), message);
        }
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(used));
        messages_.push_back(message);
        Answer(message);
    }
}

void ScriptedDevice::Take(std::span<const std::uint8_t> frame, Message& message) const {
    const std::size_t length = frame.size() - kFrameOverheadBytes;
    const std::uint16_t command = static_cast<std::uint16_t>((frame[1] << 8) | frame[2]);
    if (command == CMD_APP_SIZE) {
        REQUIRE(CrcMatches(frame, Crc16(frame.subspan(1, 4 + length))));
        REQUIRE(length == 3);
        message.kind = Kind::kSize;
        message.value = Get24(&frame[5]);
        REQUIRE(message.value == image_.size());
        return;
    }
    REQUIRE(command == CMD_APP_DATA && length > kChunkHeader && length <= kChunkHeader + kChunk);
    REQUIRE(frame[5] == 0 && frame[9] == 0);
    message.kind = Kind::kData;
    message.value = Get24(&frame[6]);
    message.length = length - kChunkHeader;
    REQUIRE(message.value % kChunk == 0 && message.value < image_.size());
    REQUIRE(message.length == std::min(kChunk, image_.size() - message.value));
    REQUIRE(std::equal(frame.begin() + 10, frame.end() - 2, image_.begin() + message.value));
    // The bytes are the chunk's own, so its frame must carry the chunk's CRC.
    REQUIRE(CrcMatches(frame, chunkCrcs_[message.value / kChunk]));
}

std::uint8_t ScriptedDevice::Decide() {
    if (decisions_.empty()) {
        return 0;
    }
    const std::uint8_t d = decisions_.front();
    decisions_ = decisions_.subspan(1);
    return d;
}

void ScriptedDevice::Proper(const Message& message) {
    switch (message.kind) {
    case Kind::kWake: answer_ = {{'E', 'L'}}; return;
    case Kind::kSize: answer_ = {{0x02}, {'Z'}}; return;
    case Kind::kData:
        if (message.value + message.length == image_.size()) {
            answer_ = {{'E'}, {'L'}, {'Z', 'E', 'L'}};
        } else {
            answer_ = {{'E'}, {'L'}};
        }
        return;
    }
}

void ScriptedDevice::Wrong(const Message& message) {
    const std::uint8_t which = Decide();
    switch (message.kind) {
    case Kind::kWake:
        if (which % 2 == 0) {
            answer_ = {{'E', 'X'}};
        } else {
            answer_ = {{'L', 'E'}};
        }
        return;
    case Kind::kSize:
        if (which % 2 == 0) {
            answer_ = {{0x03}, {'Z'}};
        } else {
            answer_ = {{0x02}, {'Y'}};
        }
        return;
    case Kind::kData:
        switch (which % 4) {
        case 0: answer_ = {{'E'}, {'X'}}; break;
        case 1: answer_ = {{'X'}}; break;
        case 2: answer_ = {{'L'}, {'E'}}; break;
        default: answer_ = {{'E'}}; break;
        }
        if (message.value + message.length == image_.size()) {
            answer_.push_back(which % 8 < 4 ? ReplyBytes{'Z', 'E', 'X'} : ReplyBytes{'Z', 'X', 'L'});
        }
        return;
    }
}

void ScriptedDevice::Answer(const Message& message) {
    const bool frames = message.kind != Kind::kWake;
    const std::uint8_t decision = Decide();
    Proper(message);
    std::uint32_t delayMs = 0;
    switch (decision % 8) {
    case 0: break;
    case 1: return;
    case 2: delayMs = std::uint32_t{Decide()} * 10; break;
    case 3: {
        // The last reply cut short.
        ReplyBytes last = frames ? ReplyFrame(answer_.back()) : answer_.back();
        last.Shorten(Decide() % last.Size());
        answer_.pop_back();
        for (const ReplyBytes& reply : answer_) {
            Send(0, reply, frames);
        }
        SendDamaged(0, last);
        return;
    }
    case 4: {
        // One bit of the first reply flipped; a frame's STX is left alone, as
        // no host looks at it.
        ReplyBytes first = frames ? ReplyFrame(answer_.front()) : answer_.front();
        const std::size_t from = frames ? 8 : 0;
        const std::size_t bit = from + Decide() % (first.Size() * 8 - from);
        first[bit / 8] = static_cast<std::uint8_t>(first[bit / 8] ^ (1U << (bit % 8)));
        SendDamaged(0, first);
        for (std::size_t i = 1; i < answer_.size(); ++i) {
            Send(0, answer_[i], frames);
        }
        return;
    }
    case 5: Wrong(message); break;
    case 6: {
        const std::size_t once = answer_.size();
        for (std::size_t i = 0; i < once; ++i) {
            answer_.push_back(answer_[i]);
        }
        break;
    }
    default:
        // Pressed while the host is still writing.
        stopPressed_ = true;
        g_bStop.store(true);
        break;
    }
    for (const ReplyBytes& reply : answer_) {
        Send(delayMs, reply, frames);
    }
}

void ScriptedDevice::Send(std::uint32_t delayMs, const ReplyBytes& payload, bool frame) {
    const ReplyBytes bytes = frame ? ReplyFrame(payload) : payload;
    line_.Arrive(line_.TickCount() + delayMs, bytes.View());
    replies_.push_back({sent_, sent_ + bytes.Size(), payload, true});
    sent_ += bytes.Size();
}

void ScriptedDevice::SendDamaged(std::uint32_t delayMs, const ReplyBytes& bytes) {
    if (bytes.Size() == 0) {
        return;
    }
    line_.Arrive(line_.TickCount() + delayMs, bytes.View());
    replies_.push_back({sent_, sent_ + bytes.Size(), {}, false});
    sent_ += bytes.Size();
}
