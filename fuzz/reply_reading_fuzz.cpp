// The engine's reply reading (CommRead, RecvFrame) over a line whose bytes,
// their pieces, their times, a failing read and a stop all come from the
// input. Checks what a caller relies on: a returned 0 means exactly the
// bytes asked for were read and, for a frame, that its length and CRC
// checked out; nothing beyond the bytes asked for is read or written; a time-
// out comes no sooner than asked; a failed read shows one message box.
//
// Input: a mode byte (bit 0: a whole frame or raw bytes; bits 1-2: how many
// bytes), a time-out byte, then events: 0x00 n silence of n * 10 ms, 0xFF a
// failing read, 0xFE a stop, any other n a piece of the next n bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "frame_codec.h"
#include "job_flags.h"
#include "quiet_owner.h"
#include "result_codes.h"
#include "scripted_line.h"
#include "serial_link.h"

#define CHECK(ok) ((ok) ? void() : Fail(__LINE__))

namespace {

// Names the broken check before aborting, so a finding explains itself.
[[noreturn]] void Fail(int line) {
    std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
    std::abort();
}

// CRC-16/XMODEM bit by bit, apart from the engine's table.
std::uint16_t BitwiseCrc(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : data) {
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

constexpr std::array<std::size_t, 3> kCounts{2, 8, 10};
constexpr std::array<std::uint32_t, 4> kTimeouts{50, 10000, 100000, 0};
constexpr std::uint8_t kFill = 0xA5;

struct Script {
    std::size_t count = 0;
    std::uint32_t timeoutMs = 0;
    bool frame = false;
};

// Queues the events on the line and says what the call is to be.
Script Play(std::span<const std::uint8_t> input, ScriptedLine& line, bool& stopped) {
    Script script;
    const std::uint8_t mode = input.empty() ? 0 : input[0];
    const std::uint8_t timeout = input.size() < 2 ? 0 : input[1];
    script.frame = (mode & 1) == 0;
    const std::size_t pick = (mode >> 1) & 3;
    // The fourth choice: any count up to the reply buffer.
    script.count = pick < kCounts.size() ? kCounts[pick] : 1 + std::size_t{mode} * 23 % kMinReplyBuffer;
    const std::size_t tpick = timeout & 3;
    script.timeoutMs = tpick < 3 ? kTimeouts[tpick] : std::uint32_t{timeout} * 10;

    std::uint32_t at = 0;
    std::size_t i = std::min<std::size_t>(2, input.size());
    while (i < input.size()) {
        const std::uint8_t event = input[i++];
        if (event == 0x00) {
            at += (i < input.size() ? std::uint32_t{input[i++]} : 1U) * 10;
        } else if (event == 0xFF) {
            line.FailRead(at);
        } else if (event == 0xFE) {
            line.At(at, [&stopped] {
                stopped = true;
                g_bStop.store(true);
            });
        } else {
            const std::size_t n = std::min<std::size_t>(event, input.size() - i);
            line.Arrive(at, input.subspan(i, n));
            i += n;
        }
    }
    return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptedLine line;
    bool stopped = false;
    const Script script = Play(std::span(data, size), line, stopped);
    plat::UseSerialPort(&line);
    plat::UseClock(&line);
    QuietOwner owner;
    CHECK(OpenPortByName("fuzz", 115200) == 0);

    // Exactly the size asked for, so a read or write past it is caught by
    // the address sanitizer; RecvFrame asks for its minimum.
    std::vector<std::uint8_t> buf(script.frame ? kMinReplyBuffer : script.count, kFill);
    const std::uint32_t start = line.TickCount();
    const std::uint8_t r = script.frame ? RecvFrame(&owner, buf, script.count, script.timeoutMs)
                                        : CommRead(&owner, std::span(buf).first(script.count), script.timeoutMs);
    const std::uint32_t elapsed = line.TickCount() - start;
    ClosePort();
    plat::UseSerialPort(nullptr);
    plat::UseClock(nullptr);
    g_bStop.store(false);

    const std::vector<std::uint8_t>& read = line.Consumed();
    CHECK(read.size() <= script.count);
    CHECK(std::equal(read.begin(), read.end(), buf.begin()));
    CHECK(std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(read.size()), buf.end(),
                      [](std::uint8_t b) { return b == kFill; }));
    CHECK(owner.boxes.size() == (line.ReadFailed() ? 1U : 0U));
    CHECK(!line.ReadFailed() || r == ERR_RX_TIMEOUT);
    // A failing read wins over a stop; otherwise a stop is always seen.
    CHECK((r == ERR_STOPPED) == (stopped && !line.ReadFailed()));

    switch (r) {
    case ERR_OK: {
        CHECK(read.size() == script.count);
        if (script.frame) {
            const std::size_t length = (std::size_t{buf[3]} << 8) | buf[4];
            CHECK(length <= kMaxReplyPayload);
            const std::uint16_t crc = BitwiseCrc(std::span(buf).subspan(1, 4 + length));
            CHECK(buf[kFrameHeaderBytes + length] == (crc >> 8));
            CHECK(buf[kFrameHeaderBytes + length + 1] == (crc & 0xFF));
        }
        break;
    }
    case ERR_STOPPED: break;
    case ERR_RX_TIMEOUT: CHECK(line.ReadFailed() || (read.size() < script.count && elapsed >= script.timeoutMs)); break;
    case ERR_REPLY_LEN:
        CHECK(script.frame && read.size() == script.count && ((std::size_t{buf[3]} << 8) | buf[4]) > kMaxReplyPayload);
        break;
    case ERR_CRC: CHECK(script.frame && read.size() == script.count); break;
    default: CHECK(false);
    }
    return 0;
}
