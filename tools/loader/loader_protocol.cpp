#include "loader_protocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Where each reply of the core sits in the conversation, told by its bytes.
enum class ReplyKind { Handshake, SizeReply, ChunkReply, Confirmation };

constexpr std::size_t kFrameOverhead = 7;
constexpr std::size_t kPayloadAt = 5;

ReplyKind KindOf(std::span<const std::uint8_t> reply) {
    if (reply.size() == 2) {
        return ReplyKind::Handshake;
    }
    if (reply.size() == kFrameOverhead + 3) {
        return ReplyKind::Confirmation;
    }
    const std::uint8_t payload = reply[kPayloadAt];
    return payload == 0x02 || payload == PBOOT_WAKE_BYTE ? ReplyKind::SizeReply : ReplyKind::ChunkReply;
}

// The core's clock: milliseconds of the loader's clock, wrapping at 32 bits.
std::uint32_t Millis(TimePoint t) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

[[gnu::format(printf, 1, 2)]] std::string Format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

LoaderProtocol& Of(void* ctx) { return *static_cast<LoaderProtocol*>(ctx); }

}  // namespace

LoaderProtocol::LoaderProtocol(ProtocolSettings settings, ReplySink& sink, Log log)
    : settings_(std::move(settings)), sink_(sink), log_(std::move(log)) {
    port_.ctx = this;
    port_.page_size = MemoryFlash::kPageSize;
    port_.write_size = MemoryFlash::kWordSize;
    port_.app_start = MemoryFlash::kAppStart;
    port_.app_size = MemoryFlash::kAppSize;
    port_.marker_addr = MemoryFlash::kMarkerAddr;
    port_.erase_page = [](void* ctx, std::uint32_t addr) { return Of(ctx).flash_.ErasePage(addr); };
    port_.program = [](void* ctx, std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
        return Of(ctx).OnProgram(addr, {data, len});
    };
    port_.read = [](void* ctx, std::uint32_t addr, std::uint8_t* out, std::uint32_t len) {
        Of(ctx).flash_.Read(addr, out, len);
    };
    port_.send = [](void* ctx, const std::uint8_t* bytes, std::uint32_t len) { Of(ctx).OnSend({bytes, len}); };
    // The application "runs" as the device's --replug options say, not here.
    port_.start_app = nullptr;
    port_.begin_image = [](void* ctx, std::uint32_t size) { return Of(ctx).OnBeginImage(size); };
    port_.admit_chunk = [](void* ctx, std::uint32_t offset, std::uint32_t length, bool) {
        return Of(ctx).OnAdmitChunk(offset, length);
    };
    port_.note = [](void* ctx, const pboot_note* note) { Of(ctx).OnNote(*note); };

    config_.reply_command = settings_.replyCommand;
    config_.frame_silence_ms = static_cast<std::uint32_t>(kFrameSilenceLimit.count());
    // Every 'Z' is answered as it arrives: the host's 50 ms windows and the
    // faults that play with them are timed from each one.
    config_.handshake_quiet_ms = 0;
    config_.handshake_holdoff_ms = 0;
    config_.boot_window_ms = 0;
    pboot_init(&core_, &port_, &config_, 0);
}

bool LoaderProtocol::Feed(std::span<const std::uint8_t> bytes, TimePoint at) {
    at_ = at;
    return pboot_feed(&core_, bytes.data(), bytes.size(), Millis(at));
}

std::size_t LoaderProtocol::Wanted() const { return pboot_wanted(&core_); }

std::optional<TimePoint> LoaderProtocol::DropTime() const {
    std::uint32_t at = 0;
    if (!pboot_deadline(&core_, &at)) {
        return std::nullopt;
    }
    return at_ + std::chrono::milliseconds{static_cast<std::int32_t>(at - Millis(at_))};
}

void LoaderProtocol::Expire(TimePoint now) {
    at_ = now;
    pboot_poll(&core_, Millis(now));
}

void LoaderProtocol::Reset() { pboot_reset(&core_); }

void LoaderProtocol::Restart() {
    Reset();
    goodChunkSends_ = 0;
    pboot_init(&core_, &port_, &config_, Millis(at_));
}

void LoaderProtocol::OnSend(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> reply(bytes.begin(), bytes.end());
    const ReplyKind kind = KindOf(reply);
    if (kind == ReplyKind::Handshake) {
        if (settings_.noAnswer) {
            return;
        }
        if (settings_.wrongAnswer) {
            reply[1] = 'X';
        }
        sink_.Send(reply, at_ + settings_.lateAnswer.value_or(std::chrono::milliseconds{0}));
        return;
    }
    if (settings_.badCrc) {
        reply[reply.size() - 2] = static_cast<std::uint8_t>(~reply[reply.size() - 2]);
        reply[reply.size() - 1] = static_cast<std::uint8_t>(~reply[reply.size() - 1]);
    }
    switch (kind) {
    case ReplyKind::SizeReply:
        sink_.Send(reply, at_);
        break;
    case ReplyKind::ChunkReply:
        sink_.Send(reply, at_ + settings_.flashDelay);
        break;
    default:
        Confirm(reply);
        break;
    }
}

void LoaderProtocol::Confirm(std::span<const std::uint8_t> frame) {
    if (unwritten_) {
        log_("cannot write " + settings_.outPath.string() + "; download not confirmed");
        return;
    }
    if (settings_.noFinal) {
        log_(Format("all %u bytes received; no confirmation (--no-final)", imageSize_));
        return;
    }
    sink_.Send(frame, std::max(at_, sink_.IdleAt()) + settings_.finalDelay);
    ++completed_;
    log_(Format("all %u bytes received, download confirmed", imageSize_));
}

bool LoaderProtocol::OnBeginImage(std::uint32_t size) {
    // The file is emptied as soon as an image is announced, so that it never
    // holds an older image while another is on its way.
    if (!image_.Create(settings_.outPath)) {
        log_("cannot write " + settings_.outPath.string() + "; size frame not answered");
        return false;
    }
    imageSize_ = size;
    imageBytes_ = 0;
    unwritten_ = false;
    return true;
}

bool LoaderProtocol::OnProgram(std::uint32_t addr, std::span<const std::uint8_t> bytes) {
    if (!flash_.Program(addr, bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
        return false;
    }
    if (addr < MemoryFlash::kAppStart) {
        return true;  // the marker
    }
    // The core programs the image in order, each byte once; the file follows
    // it, without the padding of the last word.
    const std::uint32_t at = addr - MemoryFlash::kAppStart;
    if (at >= imageSize_) {
        return true;
    }
    if (at != imageBytes_) {
        log_(Format("image programmed out of order: offset %u after %u bytes", at, imageBytes_));
        return false;
    }
    const std::size_t n = std::min<std::size_t>(bytes.size(), imageSize_ - at);
    if (!image_.Append(bytes.first(n))) {
        log_("cannot write " + settings_.outPath.string());
        return false;
    }
    imageBytes_ += static_cast<std::uint32_t>(n);
    return true;
}

pboot_verdict LoaderProtocol::OnAdmitChunk(std::uint32_t offset, std::uint32_t length) {
    static_cast<void>(length);
    ++goodChunkSends_;
    if (goodChunkSends_ <= settings_.silentChunks) {
        log_(Format("chunk at offset %u ignored (--silent-chunks)", offset));
        return PBOOT_IGNORE;
    }
    if (goodChunkSends_ <= settings_.silentChunks + settings_.ackEx) {
        log_(Format("chunk at offset %u answered 'E' 'X' (--ack-ex)", offset));
        return PBOOT_DECLINE;
    }
    return PBOOT_TAKE;
}

void LoaderProtocol::OnNote(const pboot_note& note) {
    const auto refused = [this](const std::string& why) { log_("frame not answered: " + why); };
    switch (note.kind) {
    case PBOOT_NOTE_SIZE_ACCEPTED:
        log_(Format("image of %u bytes announced, writing ", note.size) + settings_.outPath.string());
        break;
    case PBOOT_NOTE_SIZE_REFUSED:
        if (note.reason == PBOOT_REASON_ZERO_SIZE) {
            refused("image size 0");
        } else if (note.reason == PBOOT_REASON_TOO_LARGE) {
            refused(Format("image of %u bytes is larger than the flash", note.size));
        }
        break;
    case PBOOT_NOTE_FRAME_REFUSED:
        switch (note.reason) {
        case PBOOT_REASON_BAD_CRC:
            refused("bad CRC");
            break;
        case PBOOT_REASON_TOO_LONG:
            refused(Format("payload length %u is too long", note.length));
            break;
        case PBOOT_REASON_UNKNOWN_COMMAND:
            refused(Format("unknown command %04X", static_cast<unsigned>(note.command)));
            break;
        case PBOOT_REASON_BAD_SIZE_FRAME:
            refused(Format("size frame with %u payload bytes", note.length));
            break;
        case PBOOT_REASON_EMPTY_CHUNK:
            refused("chunk without data");
            break;
        case PBOOT_REASON_NO_DOWNLOAD:
            refused("chunk before any image size");
            break;
        case PBOOT_REASON_CHANGED_REPEAT:
            refused(Format("chunk of %u bytes at offset %u sent again with other bytes", note.length, note.offset));
            break;
        default:
            refused(Format("chunk of %u bytes at offset %u, expected offset %u of %u", note.length, note.offset,
                           note.expected, note.size));
            break;
        }
        break;
    case PBOOT_NOTE_CHUNK_REPEATED:
        log_(Format("chunk at offset %u sent again, acknowledged again", note.offset));
        break;
    case PBOOT_NOTE_FLASH_FAILED:
        log_(Format("flash failed at offset %u", note.offset));
        break;
    case PBOOT_NOTE_IMAGE_COMPLETE:
        // Closed before the confirmation leaves, so whoever sees it finds the whole file.
        unwritten_ = !image_.Close();
        break;
    case PBOOT_NOTE_ABANDONED:
        image_.Close();
        log_(Format("download abandoned at %u of %u bytes: ", note.offset, note.size) +
             (note.reason == PBOOT_REASON_NEW_SIZE ? "a new size was announced" : "the host went away"));
        break;
    case PBOOT_NOTE_FRAME_EXPIRED:
        log_(Format("unfinished frame dropped: no byte for %u ms", config_.frame_silence_ms));
        break;
    default:
        break;
    }
}
