#include "loader_protocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "download_sequence.h"
#include "frame_codec.h"

namespace {

constexpr std::uint8_t kSizeAccepted = 0x02;
constexpr std::uint8_t kReady = 0x5A;
constexpr std::array<std::uint8_t, 2> kAnswer = {'E', 'L'};
constexpr std::array<std::uint8_t, 2> kWrongAnswer = {'E', 'X'};
constexpr std::array<std::uint8_t, 3> kConfirmation = {'Z', 'E', 'L'};
constexpr std::size_t kChunkHeaderBytes = 5;

std::uint32_t Be24(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

std::uint16_t Be16(std::span<const std::uint8_t> b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }

[[gnu::format(printf, 1, 2)]] std::string Format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace

LoaderProtocol::LoaderProtocol(ProtocolSettings settings, ReplySink& sink, Log log)
    : settings_(std::move(settings)), sink_(sink), log_(std::move(log)) {}

bool LoaderProtocol::Feed(std::span<const std::uint8_t> bytes, TimePoint at) {
    bool ended = false;
    while (!bytes.empty()) {
        lastByteAt_ = at;
        ended = false;
        switch (stage_) {
        case Stage::Idle:
            OnByteWhileIdle(bytes.front(), at);
            ended = bytes.front() == kHandshakeByte;
            bytes = bytes.subspan(1);
            break;
        case Stage::Header:
        case Stage::Body: {
            const std::size_t step = std::min(bytes.size(), need_ - have_);
            std::copy_n(bytes.begin(), step, frame_.begin() + static_cast<std::ptrdiff_t>(have_));
            have_ += step;
            bytes = bytes.subspan(step);
            if (have_ < need_) {
                break;
            }
            const std::size_t length = Be16(std::span(frame_).subspan(2));
            if (stage_ == Stage::Header) {
                if (length > kMaxDataPayload) {
                    // Too long for any command: its bytes are passed over, not parsed.
                    Reject(Format("payload length %zu is too long", length));
                    stage_ = Stage::Skip;
                    have_ = 0;
                    need_ = length + 2;
                } else {
                    stage_ = Stage::Body;
                    need_ = 4 + length + 2;
                }
                break;
            }
            stage_ = Stage::Idle;
            ended = true;
            OnFrame(at);
            break;
        }
        case Stage::Skip: {
            const std::size_t step = std::min(bytes.size(), need_ - have_);
            have_ += step;
            bytes = bytes.subspan(step);
            if (have_ == need_) {
                stage_ = Stage::Idle;
                ended = true;
            }
            break;
        }
        }
    }
    return ended;
}

std::size_t LoaderProtocol::Wanted() const { return stage_ == Stage::Idle ? 1 : need_ - have_; }

std::optional<TimePoint> LoaderProtocol::DropTime() const {
    if (stage_ == Stage::Idle) {
        return std::nullopt;
    }
    return lastByteAt_ + kFrameSilenceLimit;
}

void LoaderProtocol::Expire(TimePoint now) {
    if (stage_ != Stage::Idle && now - lastByteAt_ >= kFrameSilenceLimit) {
        log_(Format("unfinished frame dropped: no byte for %lld ms",
                    static_cast<long long>(kFrameSilenceLimit.count())));
        stage_ = Stage::Idle;
    }
}

void LoaderProtocol::Reset() {
    stage_ = Stage::Idle;
    AbandonDownload("the host went away");
}

void LoaderProtocol::Restart() {
    Reset();
    goodChunkSends_ = 0;
}

void LoaderProtocol::OnByteWhileIdle(std::uint8_t byte, TimePoint at) {
    if (byte == FRAME_STX) {
        stage_ = Stage::Header;
        have_ = 0;
        need_ = 4;
        return;
    }
    if (byte != kHandshakeByte || settings_.noAnswer) {
        return;
    }
    const TimePoint readyAt = at + settings_.lateAnswer.value_or(std::chrono::milliseconds{0});
    sink_.Send(settings_.wrongAnswer ? kWrongAnswer : kAnswer, readyAt);
}

void LoaderProtocol::OnFrame(TimePoint at) {
    const std::size_t length = Be16(std::span(frame_).subspan(2));
    const std::span<const std::uint8_t> covered(frame_.data(), 4 + length);
    if (Crc16(covered) != Be16(std::span(frame_).subspan(4 + length))) {
        Reject("bad CRC");
        return;
    }
    const std::uint16_t command = Be16(frame_);
    const std::span<const std::uint8_t> payload = covered.subspan(4);
    if (command == CMD_APP_SIZE) {
        OnSizeFrame(payload, at);
    } else if (command == CMD_APP_DATA) {
        OnDataFrame(payload, at);
    } else {
        Reject(Format("unknown command %04X", static_cast<unsigned>(command)));
    }
}

void LoaderProtocol::OnSizeFrame(std::span<const std::uint8_t> payload, TimePoint at) {
    if (payload.size() != kSizePayload) {
        Reject(Format("size frame with %zu payload bytes", payload.size()));
        return;
    }
    const std::uint32_t size = Be24(payload);
    if (size == 0) {
        Reject("image size 0");
        return;
    }
    AbandonDownload("a new size was announced");
    if (!image_.Create(settings_.outPath)) {
        log_("cannot write " + settings_.outPath.string() + "; size frame not answered");
        return;
    }
    downloading_ = true;
    imageSize_ = size;
    received_ = 0;
    lastChunkOffset_.reset();
    lastChunkBytes_ = 0;
    log_(Format("image of %u bytes announced, writing ", size) + settings_.outPath.string());
    Reply(std::array{kSizeAccepted}, at);
    Reply(std::array{kReady}, at);
}

void LoaderProtocol::OnDataFrame(std::span<const std::uint8_t> payload, TimePoint at) {
    if (payload.size() <= kChunkHeaderBytes) {
        Reject("chunk without data");
        return;
    }
    if (!downloading_) {
        Reject("chunk before any image size");
        return;
    }
    const std::uint32_t offset = Be24(payload.subspan(1));
    const std::span<const std::uint8_t> data = payload.subspan(kChunkHeaderBytes);
    const bool fresh = offset == received_ && data.size() <= imageSize_ - received_;
    const bool resend = lastChunkOffset_ == offset && lastChunkBytes_ == data.size();
    if (!fresh && !resend) {
        Reject(Format("chunk of %zu bytes at offset %u, expected offset %u of %u", data.size(), offset, received_,
                      imageSize_));
        return;
    }

    ++goodChunkSends_;
    if (goodChunkSends_ <= settings_.silentChunks) {
        log_(Format("chunk at offset %u ignored (--silent-chunks)", offset));
        return;
    }
    const TimePoint ackAt = at + settings_.flashDelay;
    if (goodChunkSends_ <= settings_.silentChunks + settings_.ackEx) {
        log_(Format("chunk at offset %u answered 'E' 'X' (--ack-ex)", offset));
        Reply(std::array<std::uint8_t, 1>{'E'}, ackAt);
        Reply(std::array<std::uint8_t, 1>{'X'}, ackAt);
        return;
    }
    if (resend) {
        log_(Format("chunk at offset %u sent again, acknowledged again", offset));
    } else {
        if (!image_.Append(data)) {
            AbandonDownload("cannot write " + settings_.outPath.string());
            return;
        }
        received_ += static_cast<std::uint32_t>(data.size());
        lastChunkOffset_ = offset;
        lastChunkBytes_ = data.size();
    }
    Reply(std::array<std::uint8_t, 1>{'E'}, ackAt);
    Reply(std::array<std::uint8_t, 1>{'L'}, ackAt);
    if (!resend && received_ == imageSize_) {
        FinishDownload(at);
    }
}

void LoaderProtocol::FinishDownload(TimePoint at) {
    downloading_ = false;
    // Closed before the confirmation leaves, so whoever sees it finds the whole file.
    if (!image_.Close()) {
        log_("cannot write " + settings_.outPath.string() + "; download not confirmed");
        return;
    }
    if (settings_.noFinal) {
        log_(Format("all %u bytes received; no confirmation (--no-final)", imageSize_));
        return;
    }
    const TimePoint readyAt = std::max(at, sink_.IdleAt()) + settings_.finalDelay;
    Reply(kConfirmation, readyAt);
    ++completed_;
    log_(Format("all %u bytes received, download confirmed", imageSize_));
}

void LoaderProtocol::AbandonDownload(std::string_view why) {
    if (!downloading_) {
        return;
    }
    downloading_ = false;
    image_.Close();
    log_(Format("download abandoned at %u of %u bytes: ", received_, imageSize_) + std::string(why));
}

void LoaderProtocol::Reply(std::span<const std::uint8_t> payload, TimePoint readyAt) {
    std::array<std::uint8_t, kFrameOverheadBytes + kConfirmation.size()> frame{};
    const std::size_t length = payload.size();
    frame[0] = FRAME_STX;
    frame[1] = static_cast<std::uint8_t>(settings_.replyCommand >> 8);
    frame[2] = static_cast<std::uint8_t>(settings_.replyCommand & 0xFF);
    frame[3] = static_cast<std::uint8_t>(length >> 8);
    frame[4] = static_cast<std::uint8_t>(length & 0xFF);
    std::copy(payload.begin(), payload.end(), frame.begin() + kFrameHeaderBytes);
    std::uint16_t crc = Crc16(std::span<const std::uint8_t>(frame).subspan(1, 4 + length));
    if (settings_.badCrc) {
        crc = static_cast<std::uint16_t>(~crc);
    }
    frame[kFrameHeaderBytes + length] = static_cast<std::uint8_t>(crc >> 8);
    frame[kFrameHeaderBytes + length + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    sink_.Send(std::span<const std::uint8_t>(frame).first(length + kFrameOverheadBytes), readyAt);
}

void LoaderProtocol::Reject(std::string_view why) { log_("frame not answered: " + std::string(why)); }
