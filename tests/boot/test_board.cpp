#include "test_board.h"

#include <algorithm>

namespace {

TestBoard& Of(void* ctx) { return *static_cast<TestBoard*>(ctx); }

}  // namespace

TestBoard::TestBoard(std::uint32_t appSize, pboot_config config)
    : flash_(kAppStart + appSize, kPageSize, kWordSize), config_(config) {
    port_.ctx = this;
    port_.page_size = kPageSize;
    port_.write_size = kWordSize;
    port_.app_start = kAppStart;
    port_.app_size = appSize;
    port_.marker_addr = kMarkerAddr;
    port_.erase_page = [](void* ctx, std::uint32_t addr) { return Of(ctx).flash_.ErasePage(addr); };
    port_.program = [](void* ctx, std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
        return Of(ctx).flash_.Program(addr, data, len);
    };
    port_.read = [](void* ctx, std::uint32_t addr, std::uint8_t* out, std::uint32_t len) {
        Of(ctx).flash_.Read(addr, out, len);
    };
    port_.send = [](void* ctx, const std::uint8_t* bytes, std::uint32_t len) {
        // Nothing leaves a board without power.
        if (!Of(ctx).flash_.PoweredOff()) {
            Of(ctx).sent_.insert(Of(ctx).sent_.end(), bytes, bytes + len);
        }
    };
    port_.start_app = [](void* ctx, std::uint32_t appStart) {
        if (!Of(ctx).flash_.PoweredOff()) {
            ++Of(ctx).starts_;
            Of(ctx).startedAt_ = appStart;
        }
    };
    port_.begin_image = [](void* ctx, std::uint32_t) { return Of(ctx).acceptImages; };
    port_.admit_chunk = [](void* ctx, std::uint32_t, std::uint32_t, bool) { return Of(ctx).verdict; };
    port_.note = [](void* ctx, const pboot_note* note) { Of(ctx).notes_.push_back(*note); };
    Boot();
}

pboot_config TestBoard::DefaultConfig() {
    pboot_config config{};
    config.reply_command = 0x0000;
    config.frame_silence_ms = 40;
    config.handshake_quiet_ms = 0;
    config.handshake_holdoff_ms = 0;
    config.boot_window_ms = 300;
    return config;
}

void TestBoard::Boot() {
    sent_.clear();
    notes_.clear();
    starts_ = 0;
    pboot_init(&core_, &port_, &config_, now_);
}

Bytes TestBoard::TakeSent() {
    Bytes out;
    out.swap(sent_);
    return out;
}

Bytes TestBoard::Feed(const Bytes& bytes) {
    pboot_feed(&core_, bytes.data(), bytes.size(), now_);
    pboot_poll(&core_, now_);
    return TakeSent();
}

Bytes TestBoard::Wait(std::uint32_t ms) {
    // A board polls about every millisecond.
    for (std::uint32_t i = 0; i < ms; ++i) {
        ++now_;
        pboot_poll(&core_, now_);
    }
    return TakeSent();
}

bool TestBoard::Noted(pboot_note_kind kind, pboot_reason reason) const {
    return std::any_of(notes_.begin(), notes_.end(),
                       [&](const pboot_note& n) { return n.kind == kind && n.reason == reason; });
}
