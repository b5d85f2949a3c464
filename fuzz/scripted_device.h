#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "scripted_line.h"

// A reply's bytes, a whole reply frame at most, held without allocating.
class ReplyBytes {
public:
    static constexpr std::size_t kCapacity = 10;

    ReplyBytes() = default;
    ReplyBytes(std::initializer_list<std::uint8_t> bytes);
    explicit ReplyBytes(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> View() const { return {bytes_.data(), size_}; }
    std::size_t Size() const { return size_; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    // Keeps the first `size` bytes.
    void Shorten(std::size_t size);
    bool operator==(const ReplyBytes& other) const;

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t size_ = 0;
};

// The device end of a ScriptedLine: it takes apart what the host writes
// (wake-up bytes and frames), aborts on anything a host must never send, and
// answers each message as the next decision byte says: properly, not at all,
// late, cut short, with a bit flipped, wrongly, twice, or after the operator
// pressed Stop. Once the decisions run out it answers properly. It records
// every message and every reply, so a harness can tell afterwards which
// replies the host read for which message. One device serves run after run:
// Start begins a run and keeps the storage of the last.
class ScriptedDevice {
public:
    explicit ScriptedDevice(ScriptedLine& line);

    // A new run with these decisions, expecting this image. `chunkCrcs` are
    // ChunkFrameCrcs(image): a chunk's frame is checked against them instead
    // of summing its 4 KiB again.
    void Start(std::span<const std::uint8_t> decisions, std::span<const std::uint8_t> image,
               std::span<const std::uint16_t> chunkCrcs);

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
        ReplyBytes payload;
        bool intact = false;
    };

    const std::vector<Message>& Messages() const { return messages_; }
    const std::vector<Reply>& Replies() const { return replies_; }
    bool StopPressed() const { return stopPressed_; }

private:
    void Take(std::span<const std::uint8_t> frame, Message& message) const;
    void Answer(const Message& message);
    std::uint8_t Decide();
    // The proper answer to a message, as whole replies, into answer_.
    void Proper(const Message& message);
    void Wrong(const Message& message);
    void Send(std::uint32_t delayMs, const ReplyBytes& payload, bool frame);
    void SendDamaged(std::uint32_t delayMs, const ReplyBytes& bytes);

    ScriptedLine& line_;
    std::span<const std::uint8_t> decisions_;
    std::span<const std::uint8_t> image_;
    std::span<const std::uint16_t> chunkCrcs_;
    std::vector<std::uint8_t> inbox_;
    std::vector<Message> messages_;
    std::vector<Reply> replies_;
    std::vector<ReplyBytes> answer_;
    std::size_t sent_ = 0;
    bool stopPressed_ = false;
};

// Bytes of a reply frame carrying `payload`.
ReplyBytes ReplyFrame(const ReplyBytes& payload);

// The CRC of the proper frame of each 4 KiB chunk of `image`, in order.
std::vector<std::uint16_t> ChunkFrameCrcs(std::span<const std::uint8_t> image);
