#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <utility>

// Hex trace of the line, one line per direction change and per unit of the
// host (a handshake byte or a frame):
//   host> 02 B2 00 00 03 00 00 05 59 EE
//   dev>  02 00 00 00 01 02 13 73 02 00 00 00 01 5A C8 8E
// Long runs show their first bytes, their last two and their length.
class WireTrace {
public:
    // Every line starts with `prefix`, which tells devices apart.
    explicit WireTrace(std::ostream& out, std::string prefix = {}) : out_(out), prefix_(std::move(prefix)) {}

    void Host(std::span<const std::uint8_t> bytes) { Add(Direction::Host, bytes); }
    void Device(std::span<const std::uint8_t> bytes) { Add(Direction::Device, bytes); }
    // Ends the current line.
    void Flush();
    // Ends the current line if it holds the device's bytes: they have stopped for now.
    void DeviceQuiet() {
        if (direction_ == Direction::Device) {
            Flush();
        }
    }

private:
    enum class Direction { None, Host, Device };
    static constexpr std::size_t kHeadBytes = 16;
    static constexpr std::size_t kTailBytes = 2;

    void Add(Direction direction, std::span<const std::uint8_t> bytes);

    std::ostream& out_;
    std::string prefix_;
    Direction direction_ = Direction::None;
    std::array<std::uint8_t, kHeadBytes> head_{};
    std::array<std::uint8_t, kTailBytes> tail_{};
    std::size_t count_ = 0;
};
