#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scripted_line.h"

// The device end of a ScriptedLine: it takes apart what the host writes
// (wake-up bytes and frames), aborts on anything a host must never send, and
// answers each message as the next decision byte says: properly, not at all,
// late, cut short, with a bit flipped, wrongly, twice, or after the operator
// pressed Stop. Once the decisions run out it answers properly. It records
// every message and every reply, so a harness can tell afterwards which
// replies the host read for which message.
class ScriptedDevice {
public:
    ScriptedDevice(ScriptedLine& line, std::span<const std::uint8_t> decisions, std::span<const std::uint8_t> image);

    // Give the line's write handler to this.
    void Receive(std::span<const std::uint8_t> bytes);

    enum class Kind : std::uint8_t { kWake, kSize, kData };
    struct Message {
        Kind kind = Kind::kWake;
        std::uint32_t value = 0;  // the announced size, or a chunk's offset
        std::size_t length = 0;   // a chunk's length
        // How much of the device's output the host had read when it sent this.
        std::size_t readBefore = 0;
    };
    // One reply in the device's output, bytes [begin, end): a frame with its
    // payload, the handshake's "EL", or damaged bytes (intact false).
    struct Reply {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::uint8_t> payload;
        bool intact = false;
    };

    const std::vector<Message>& Messages() const { return messages_; }
    const std::vector<Reply>& Replies() const { return replies_; }
    bool StopPressed() const { return stopPressed_; }

private:
    void Answer(const Message& message);
    std::uint8_t Decide();
    // The proper answer to a message, as whole replies.
    std::vector<std::vector<std::uint8_t>> Proper(const Message& message) const;
    std::vector<std::vector<std::uint8_t>> Wrong(const Message& message);
    void Send(std::uint32_t delayMs, const std::vector<std::uint8_t>& payload, bool frame);
    void SendDamaged(std::uint32_t delayMs, std::vector<std::uint8_t> bytes);

    ScriptedLine& line_;
    std::span<const std::uint8_t> decisions_;
    std::span<const std::uint8_t> image_;
    std::vector<std::uint8_t> inbox_;
    std::vector<Message> messages_;
    std::vector<Reply> replies_;
    std::size_t sent_ = 0;
    bool stopPressed_ = false;
};

// Bytes of a reply frame carrying `payload`.
std::vector<std::uint8_t> ReplyFrame(std::span<const std::uint8_t> payload);
