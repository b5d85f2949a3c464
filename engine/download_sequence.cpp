#include "download_sequence.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "failure_cause.h"
#include "frame_codec.h"
#include "job_flags.h"
#include "link_settings.h"
#include "platform/clock.h"
#include "platform/image_file.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

constexpr std::size_t kChunkHeaderBytes = 5;
// Room for two whole chunk payloads.
constexpr std::size_t kPayloadBufferBytes = 2 * (kChunkHeaderBytes + kChunkBytes);
constexpr std::size_t kReadyReplyBytes = 8;
constexpr std::size_t kFinalReplyBytes = 10;
constexpr std::size_t kReplyPayload = kFrameHeaderBytes;
constexpr std::string_view kProgressPrefix = "Application...";

using PayloadBuffer = std::array<std::uint8_t, kPayloadBufferBytes>;
using ReplyBuffer = std::array<std::uint8_t, kMinReplyBuffer>;

void Put24(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(value & 0xFF);
}

// How a stage of the transfer failed, and why when the line can tell.
struct Failure {
    DownloadOutcome outcome;
    std::optional<FailureCause> cause;
};

// Shows the outcome's text where it belongs, then its cause, then reports
// the outcome itself.
void EndJob(IDownloadOwner* owner, DownloadOutcome outcome, const std::optional<FailureCause>& cause = {}) {
    const OutcomeInfo& info = InfoOf(outcome);
    if (info.messageBox) {
        owner->ShowMessageBox(info.text);
    } else {
        SetStatus(owner, info.text);
    }
    if (cause) {
        owner->FailureExplained(*cause);
    }
    owner->JobEnded(outcome);
}

// A stop is shown before the image is closed, every other failure after.
void EndTransfer(IDownloadOwner* owner, plat::ImageFile& file, const Failure& failure) {
    if (failure.outcome == DownloadOutcome::kStopped) {
        ReportStop(owner);
        return;
    }
    file.reset();
    EndJob(owner, failure.outcome, failure.cause);
}

FailureCause CauseOnLine(FailureKind kind) {
    FailureCause cause;
    cause.kind = kind;
    cause.baud = static_cast<std::uint32_t>(g_nBaud);
    return cause;
}

// The port failed a read or a write: gone, or failing for a reason of its own.
FailureCause PortFailure(const plat::IoFailure& failure, FailureKind notGone) {
    FailureCause cause = CauseOnLine(failure.deviceGone ? FailureKind::kDeviceGone : notGone);
    cause.osCode = failure.osCode;
    cause.osText = failure.text;
    return cause;
}

// Why the write of a frame failed.
FailureCause WriteCause() { return PortFailure(LastWriteFailure(), FailureKind::kWriteFailed); }

// Why `reply`, read into `buf` by RecvFrame with result `r` (not ERR_OK
// unless its byte was the wrong one), did not come right.
FailureCause ReplyCause(std::uint8_t r, ReplyKind reply, std::span<const std::uint8_t> buf, std::size_t count,
                        std::uint32_t limitMs) {
    const ReadFacts& read = LastReadFacts();
    FailureCause cause;
    if (r == ERR_RX_TIMEOUT && read.portFailed) {
        cause = PortFailure(read.failure, FailureKind::kReadFailed);
    } else if (r == ERR_RX_TIMEOUT) {
        cause = CauseOnLine(FailureKind::kTimeout);
        cause.limitMs = limitMs;
        count = read.received;
    } else {
        cause = CauseOnLine(r == ERR_CRC         ? FailureKind::kBadCrc
                            : r == ERR_REPLY_LEN ? FailureKind::kReplyTooLong
                                                 : FailureKind::kWrongReply);
    }
    cause.reply = reply;
    cause.Saw(buf.data(), std::min(count, buf.size()));
    return cause;
}

// The image's size, or the outcome that ends the job when it has none that fits.
std::optional<std::uint32_t> ImageSize(IDownloadOwner* owner, plat::ImageFile& file) {
    long fileSize = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        fileSize = std::ftell(file.get());
    }
    // An image of 16 MiB or more cannot be described by the 24-bit fields.
    if (fileSize <= 0 || fileSize >= kMaxImageBytes) {
        EndJob(owner, DownloadOutcome::kFileSize);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(fileSize);
}

bool AnnounceSize(PayloadBuffer& payload, std::uint32_t size) {
    Put24(payload.data(), size);
    return SendFrame(std::span(payload).first(3), CMD_APP_SIZE) == ERR_OK;
}

// The loader accepts the size (0x02), then says it is ready ('Z').
std::optional<Failure> AwaitReadiness(IDownloadOwner* owner, PayloadBuffer& payload) {
    payload.fill(0);
    constexpr std::array<std::pair<std::uint8_t, ReplyKind>, 2> kReplies{
        {{0x02, ReplyKind::kSizeAccepted}, {'Z', ReplyKind::kReady}}};
    for (const auto& [expected, reply] : kReplies) {
        const std::uint8_t r = RecvFrame(owner, payload, kReadyReplyBytes, kReplyTimeoutMs);
        if (r == ERR_STOPPED) {
            return Failure{DownloadOutcome::kStopped, std::nullopt};
        }
        if (r != ERR_OK || payload[kReplyPayload] != expected) {
            return Failure{DownloadOutcome::kReceiveFailed,
                           ReplyCause(r, reply, payload, kReadyReplyBytes, kReplyTimeoutMs)};
        }
    }
    return std::nullopt;
}

// Which chunk of the image a transfer is at, for a cause.
struct ChunkPlace {
    std::uint32_t number;  // 1-based
    std::uint32_t count;
};

// Sends one chunk until the loader acknowledges it with 'E' then 'L', at most
// kChunkSends times. The cause is that of the last send.
std::optional<Failure> SendChunk(IDownloadOwner* owner, std::span<const std::uint8_t> frame,
                                 DownloadProgress progress, ReplyBuffer& reply, ChunkPlace place) {
    std::uint8_t r = ERR_OK;
    FailureCause cause;
    for (int sends = 0; sends < kChunkSends; ++sends) {
        const bool sent = SendFrame(frame, CMD_APP_DATA) == ERR_OK;
        std::optional<FailureCause> sendCause;
        if (!sent) {
            sendCause = WriteCause();
            sendCause->reply = ReplyKind::kChunkReceived;
        }
        progress.inFlight = static_cast<std::uint32_t>(frame.size() - kChunkHeaderBytes);
        owner->ProgressMade(progress);
        PauseUnlessStopped(kChunkPauseMs);
        r = RecvFrame(owner, reply, kReadyReplyBytes, kReplyTimeoutMs);
        ReplyKind awaited = ReplyKind::kChunkReceived;
        bool acknowledged = false;
        if (r == ERR_OK && reply[kReplyPayload] == 'E') {
            awaited = ReplyKind::kChunkWritten;
            r = RecvFrame(owner, reply, kReadyReplyBytes, kReplyTimeoutMs);
            acknowledged = r == ERR_OK && reply[kReplyPayload] == 'L';
        }
        if (r == ERR_STOPPED) {
            return Failure{DownloadOutcome::kStopped, std::nullopt};
        }
        if (acknowledged) {
            return std::nullopt;
        }
        // A frame that never left explains the silence better than the reply's wait.
        cause = sendCause && r == ERR_RX_TIMEOUT ? *sendCause
                                                 : ReplyCause(r, awaited, reply, kReadyReplyBytes, kReplyTimeoutMs);
    }
    cause.attempts = kChunkSends;
    cause.chunk = place.number;
    cause.chunks = place.count;
    return Failure{r == ERR_RX_TIMEOUT ? DownloadOutcome::kReceiveTimeout : DownloadOutcome::kReceiveFailed, cause};
}

// The loader's 'Z' 'E' 'L' once it has the whole image.
void AwaitConfirmation(IDownloadOwner* owner, ReplyBuffer& reply, std::uint32_t chunks) {
    const std::uint8_t r = RecvFrame(owner, reply, kFinalReplyBytes, kFinalTimeoutMs);
    if (r == ERR_OK && reply[kReplyPayload] == 'Z' && reply[kReplyPayload + 1] == 'E' &&
        reply[kReplyPayload + 2] == 'L') {
        EndJob(owner, DownloadOutcome::kSuccess);
    } else if (r == ERR_STOPPED) {
        // The flag stays set here: nothing follows that could see it.
        EndJob(owner, DownloadOutcome::kStopped);
    } else {
        FailureCause cause = ReplyCause(r, ReplyKind::kConfirmation, reply, kFinalReplyBytes, kFinalTimeoutMs);
        cause.chunks = chunks;
        EndJob(owner, DownloadOutcome::kDownloadFailed, cause);
    }
}

}  // namespace

void SetStatus(IDownloadOwner* owner, std::string_view text) { owner->SetStatusText(text); }

void ReportStop(IDownloadOwner* owner) {
    g_bStop.store(false);
    EndJob(owner, DownloadOutcome::kStopped);
}

int Handshake(IDownloadOwner* owner) {
    const std::uint8_t opened = g_strPortPath.empty()
                                    ? OpenPort(g_nPort, static_cast<std::uint32_t>(g_nBaud))
                                    : OpenPortByName(g_strPortPath.c_str(), static_cast<std::uint32_t>(g_nBaud));
    if (opened != 0) {
        SetStatus(owner, InfoOf(DownloadOutcome::kOpenFailed).text);
        owner->PortOpenFailed(LastOpenError());
        owner->JobEnded(DownloadOutcome::kOpenFailed);
        return 2;
    }
    SetStatus(owner, "connecting...");

    const std::array<std::uint8_t, 1> wake{kHandshakeByte};
    FailureCause cause = CauseOnLine(FailureKind::kNoAnswer);
    std::optional<FailureCause> portFailure;
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        if (CommWrite(wake) != ERR_OK && !portFailure) {
            portFailure = WriteCause();
        }
        std::array<std::uint8_t, 2> answer{};
        const std::uint8_t r = CommRead(owner, answer, kHandshakeWindowMs);
        if (r == ERR_OK && answer[0] == 'E' && answer[1] == 'L') {
            SetStatus(owner, "Hand shack success !");
            return 0;
        }
        if (r == ERR_STOPPED) {
            ReportStop(owner);
            return 2;
        }
        const ReadFacts& read = LastReadFacts();
        if (read.portFailed && !portFailure) {
            portFailure = PortFailure(read.failure, FailureKind::kReadFailed);
        }
        cause.Saw(answer.data(), r == ERR_OK ? answer.size() : read.received);
    }
    if (portFailure) {
        cause = *std::exchange(portFailure, std::nullopt);
    } else if (cause.seenCount > 0) {
        cause.kind = FailureKind::kWrongAnswer;
    }
    cause.attempts = kHandshakeAttempts;
    EndJob(owner, DownloadOutcome::kHandshakeFailed, cause);
    return 1;
}

void DownloadApp(IDownloadOwner* owner) {
    const std::string path = owner->AppPath();
    plat::ImageFile file = plat::OpenImageFile(path);
    if (!file) {
        EndJob(owner, DownloadOutcome::kCantOpenFile);
        return;
    }
    const std::optional<std::uint32_t> imageSize = ImageSize(owner, file);
    if (!imageSize) {
        return;
    }
    const std::uint32_t size = *imageSize;

    // Initialised, so a reply with a long length field never reads stale bytes.
    std::array<char, 100> progressText{};
    std::snprintf(progressText.data(), progressText.size(), "%s", kProgressPrefix.data());
    PayloadBuffer payload{};
    ReplyBuffer reply{};

    if (!AnnounceSize(payload, size)) {
        // A write that Stop cut short is a stop, not a failure of the line.
        EndTransfer(owner, file,
                    g_bStop.load() ? Failure{DownloadOutcome::kStopped, std::nullopt}
                                   : Failure{DownloadOutcome::kSendFailed, WriteCause()});
        return;
    }
    if (const std::optional<Failure> failure = AwaitReadiness(owner, payload)) {
        EndTransfer(owner, file, *failure);
        return;
    }

    std::fseek(file.get(), 0, SEEK_SET);
    const std::uint32_t chunks = (size + kChunkBytes - 1) / kChunkBytes;
    std::uint32_t offset = 0;
    owner->ProgressMade({offset, size, 0});
    while (offset < size) {
        const std::uint32_t percent = offset * 100U / size;
        std::snprintf(progressText.data() + kProgressPrefix.size(), progressText.size() - kProgressPrefix.size(),
                      "%d%%", static_cast<int>(percent));
        SetStatus(owner, progressText.data());

        const std::uint32_t want = std::min(kChunkBytes, size - offset);
        const std::size_t count = std::fread(payload.data() + kChunkHeaderBytes, 1, want, file.get());
        if (count == 0) {
            break;
        }
        payload[0] = 0x00;
        Put24(payload.data() + 1, offset);
        payload[4] = 0x00;
        const auto frame = std::span(payload).first(count + kChunkHeaderBytes);

        const ChunkPlace place{offset / kChunkBytes + 1, chunks};
        if (const std::optional<Failure> failure = SendChunk(owner, frame, {offset, size, 0}, reply, place)) {
            EndTransfer(owner, file, *failure);
            return;
        }
        offset += static_cast<std::uint32_t>(count);
        owner->ProgressMade({offset, size, 0});
    }

    file.reset();
    AwaitConfirmation(owner, reply, chunks);
}
