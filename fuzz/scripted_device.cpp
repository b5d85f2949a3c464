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

// Names the broken check before aborting, so a finding explains itself.
[[noreturn]] void Fail(int line) {
    std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
    std::abort();
}

std::uint32_t Get24(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
}

}  // namespace

std::vector<std::uint8_t> ReplyFrame(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame{FRAME_STX, kReplyCommand >> 8, kReplyCommand & 0xFF, 0,
                                    static_cast<std::uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::uint16_t crc = Crc16(std::span(frame).subspan(1));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return frame;
}

ScriptedDevice::ScriptedDevice(ScriptedLine& line, std::span<const std::uint8_t> decisions,
                               std::span<const std::uint8_t> image)
    : line_(line), decisions_(decisions), image_(image) {}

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
            const std::span<const std::uint8_t> frame(inbox_.data(), used);
            const std::uint16_t crc = Crc16(frame.subspan(1, 4 + length));
            REQUIRE(frame[used - 2] == (crc >> 8) && frame[used - 1] == (crc & 0xFF));
            const std::uint16_t command = static_cast<std::uint16_t>((frame[1] << 8) | frame[2]);
            if (command == CMD_APP_SIZE) {
                REQUIRE(length == 3);
                message.kind = Kind::kSize;
                message.value = Get24(&frame[5]);
                REQUIRE(message.value == image_.size());
            } else {
                // A chunk: a zero, its 24-bit offset, a zero, then the image's bytes there.
                REQUIRE(command == CMD_APP_DATA && length > 5 && length <= 5 + kChunk);
                REQUIRE(frame[5] == 0 && frame[9] == 0);
                message.kind = Kind::kData;
                message.value = Get24(&frame[6]);
                message.length = length - 5;
                REQUIRE(message.value % kChunk == 0 && message.value < image_.size());
                REQUIRE(message.length == std::min(kChunk, image_.size() - message.value));
                REQUIRE(std::equal(frame.begin() + 10, frame.end() - 2, image_.begin() + message.value));
            }
        }
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(used));
        messages_.push_back(message);
        Answer(message);
    }
}

std::uint8_t ScriptedDevice::Decide() {
    if (decisions_.empty()) {
        return 0;
    }
    const std::uint8_t d = decisions_.front();
    decisions_ = decisions_.subspan(1);
    return d;
}

std::vector<std::vector<std::uint8_t>> ScriptedDevice::Proper(const Message& message) const {
    switch (message.kind) {
    case Kind::kWake: return {{'E', 'L'}};
    case Kind::kSize: return {{0x02}, {'Z'}};
    case Kind::kData:
        if (message.value + message.length == image_.size()) {
            return {{'E'}, {'L'}, {'Z', 'E', 'L'}};
        }
        return {{'E'}, {'L'}};
    }
    return {};
}

std::vector<std::vector<std::uint8_t>> ScriptedDevice::Wrong(const Message& message) {
    const std::uint8_t which = Decide();
    switch (message.kind) {
    case Kind::kWake:
        return which % 2 == 0 ? std::vector<std::vector<std::uint8_t>>{{'E', 'X'}}
                              : std::vector<std::vector<std::uint8_t>>{{'L', 'E'}};
    case Kind::kSize:
        return which % 2 == 0 ? std::vector<std::vector<std::uint8_t>>{{0x03}, {'Z'}}
                              : std::vector<std::vector<std::uint8_t>>{{0x02}, {'Y'}};
    case Kind::kData: {
        std::vector<std::vector<std::uint8_t>> replies;
        switch (which % 4) {
        case 0: replies = {{'E'}, {'X'}}; break;
        case 1: replies = {{'X'}}; break;
        case 2: replies = {{'L'}, {'E'}}; break;
        default: replies = {{'E'}}; break;
        }
        if (message.value + message.length == image_.size()) {
            replies.push_back(which % 8 < 4 ? std::vector<std::uint8_t>{'Z', 'E', 'X'}
                                            : std::vector<std::uint8_t>{'Z', 'X', 'L'});
        }
        return replies;
    }
    }
    return {};
}

void ScriptedDevice::Answer(const Message& message) {
    const bool frames = message.kind != Kind::kWake;
    const std::uint8_t decision = Decide();
    std::vector<std::vector<std::uint8_t>> replies = Proper(message);
    std::uint32_t delayMs = 0;
    switch (decision % 8) {
    case 0: break;
    case 1: return;
    case 2: delayMs = std::uint32_t{Decide()} * 10; break;
    case 3: {
        // The last reply cut short.
        std::vector<std::uint8_t> last = frames ? ReplyFrame(replies.back()) : replies.back();
        last.resize(Decide() % last.size());
        replies.pop_back();
        for (const auto& reply : replies) {
            Send(0, reply, frames);
        }
        SendDamaged(0, std::move(last));
        return;
    }
    case 4: {
        // One bit of the first reply flipped; a frame's STX is left alone, as
        // no host looks at it.
        std::vector<std::uint8_t> first = frames ? ReplyFrame(replies.front()) : replies.front();
        const std::size_t from = frames ? 8 : 0;
        const std::size_t bit = from + Decide() % (first.size() * 8 - from);
        first[bit / 8] = static_cast<std::uint8_t>(first[bit / 8] ^ (1U << (bit % 8)));
        SendDamaged(0, std::move(first));
        for (std::size_t i = 1; i < replies.size(); ++i) {
            Send(0, replies[i], frames);
        }
        return;
    }
    case 5: replies = Wrong(message); break;
    case 6: {
        const auto once = replies;
        replies.insert(replies.end(), once.begin(), once.end());
        break;
    }
    default:
        // Pressed while the host is still writing.
        stopPressed_ = true;
        g_bStop.store(true);
        break;
    }
    for (const auto& reply : replies) {
        Send(delayMs, reply, frames);
    }
}

void ScriptedDevice::Send(std::uint32_t delayMs, const std::vector<std::uint8_t>& payload, bool frame) {
    const std::vector<std::uint8_t> bytes = frame ? ReplyFrame(payload) : payload;
    line_.Arrive(line_.TickCount() + delayMs, bytes);
    replies_.push_back({sent_, sent_ + bytes.size(), payload, true});
    sent_ += bytes.size();
}

void ScriptedDevice::SendDamaged(std::uint32_t delayMs, std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    line_.Arrive(line_.TickCount() + delayMs, bytes);
    replies_.push_back({sent_, sent_ + bytes.size(), {}, false});
    sent_ += bytes.size();
}
