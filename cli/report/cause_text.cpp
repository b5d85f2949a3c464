/*
 * Puts a FailureCause into one line of words. Where names the protocol step, Expected the reply it
 * waited for, Hex the bytes that did come, SystemError the OS error, and Sends the resends;
 * CauseText picks the wording by the failure's kind. OutcomeReason covers ends that came without a
 * cause.
 */
#include "report/cause_text.h"

#include <algorithm>
#include <cstdio>

#include "wire_constants.h"

namespace {

// Prints at most kSeenBytes bytes as uppercase hex separated by spaces, with " ..." when more
// arrived than were kept; three bytes print as "41 42 0D".
std::string Hex(const FailureCause& cause) {
    std::string text;
    const std::size_t kept = std::min(cause.seenCount, FailureCause::kSeenBytes);
    for (std::size_t i = 0; i < kept; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", cause.seen[i]);
        text += byte;
    }
    if (cause.seenCount > kept) {
        text += " ...";
    }
    return text;
}

// Whole seconds print without decimals: 3000 gives "3 s" and 2500 gives "2.5 s".
std::string Seconds(std::uint32_t ms) {
    char text[32];
    if (ms % 1000 == 0) {
        std::snprintf(text, sizeof text, "%u s", static_cast<unsigned>(ms / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    }
    return text;
}

// Where the job was: "size frame", "chunk 3 of 10", "final confirmation".
std::string Where(const FailureCause& cause) {
    // The reply kind decides first. Without one, a nonzero chunk means a chunk, known chunks
    // without a chunk means the size frame, and anything else means the handshake.
    switch (cause.reply) {
    case ReplyKind::kSizeAccepted:
    case ReplyKind::kReady: return "size frame";
    case ReplyKind::kChunkReceived:
    case ReplyKind::kChunkWritten:
        return "chunk " + std::to_string(cause.chunk) + " of " + std::to_string(cause.chunks);
    case ReplyKind::kConfirmation: return "final confirmation";
    case ReplyKind::kNone: break;
    }
    if (cause.chunk > 0) {
        return "chunk " + std::to_string(cause.chunk) + " of " + std::to_string(cause.chunks);
    }
    return cause.chunks > 0 ? "size frame" : "handshake";
}

// What the reply should have carried.
std::string Expected(ReplyKind reply) {
    switch (reply) {
    case ReplyKind::kSizeAccepted: return "0x02";
    case ReplyKind::kReady: return "'Z'";
    case ReplyKind::kChunkReceived: return "'E'";
    case ReplyKind::kChunkWritten: return "'L'";
    case ReplyKind::kConfirmation: return "\"ZEL\"";
    case ReplyKind::kNone: break;
    }
    return "a reply";
}

// The code is added only when it is nonzero, e.g. "Input/output error (5)".
std::string SystemError(const FailureCause& cause) {
    std::string text = cause.osText.empty() ? "no reason given" : cause.osText;
    if (cause.osCode != 0) {
        text += " (" + std::to_string(cause.osCode) + ")";
    }
    return text;
}

// Empty for a single send.
std::string Sends(const FailureCause& cause) {
    return cause.attempts > 1 ? ", sent " + std::to_string(cause.attempts) + " times" : std::string();
}

}  // namespace

// A kind the switch does not name falls through to "<where>: failed". For example, a timeout on
// kChunkWritten at chunk 3 of 10 with a 2000 ms limit, sent twice, gives "chunk 3 of 10: no 'L'
// within 2 s, sent 2 times".
std::string CauseText(const FailureCause& cause) {
    const std::string where = Where(cause);
    const std::string seen = Hex(cause);
    switch (cause.kind) {
    case FailureKind::kNoAnswer:
        return "handshake: no answer to " + std::to_string(cause.attempts) + " wake-up bytes at " +
               std::to_string(cause.baud) + " baud";
    case FailureKind::kWrongAnswer:
        return "handshake: " + std::to_string(cause.attempts) + " wake-up bytes at " + std::to_string(cause.baud) +
               " baud answered with " + seen + " (" + std::to_string(cause.seenCount) + " bytes), never \"EL\"";
    case FailureKind::kWrongReply:
        return where + ": a reply without " + Expected(cause.reply) + ": " + seen + Sends(cause);
    case FailureKind::kBadCrc:
        return where + ": the reply for " + Expected(cause.reply) + " has a bad CRC: " + seen + Sends(cause);
    case FailureKind::kReplyTooLong:
        return where + ": the reply for " + Expected(cause.reply) + " has a length no reply has: " + seen +
               Sends(cause);
    case FailureKind::kTimeout: {
        std::string text = where + ": no " + Expected(cause.reply) + " within " + Seconds(cause.limitMs);
        if (cause.seenCount > 0) {
            text += " (" + std::to_string(cause.seenCount) + " bytes came: " + seen + ")";
        }
        if (cause.reply == ReplyKind::kConfirmation) {
            text += " after the last chunk";
        }
        return text + Sends(cause);
    }
    case FailureKind::kDeviceGone:
        return where + ": the device has gone (" + SystemError(cause) + "): was the adapter unplugged?";
    case FailureKind::kReadFailed: return where + ": reading the port failed: " + SystemError(cause);
    case FailureKind::kWriteFailed: return where + ": writing to the port failed: " + SystemError(cause);
    }
    return where + ": failed";
}

// A stop mentions the acknowledged bytes only when there were any. Outcomes without their own
// wording here take their text from InfoOf.
std::string OutcomeReason(DownloadOutcome outcome, std::uint64_t bytes) {
    switch (outcome) {
    case DownloadOutcome::kSuccess: return {};
    case DownloadOutcome::kStopped:
        return bytes > 0 ? "stopped by the user after " + std::to_string(bytes) + " bytes acknowledged"
                         : "stopped by the user";
    case DownloadOutcome::kCantOpenFile: return "the image could not be opened";
    case DownloadOutcome::kFileSize:
        return "the image is empty or not smaller than " + std::to_string(kMaxImageBytes) + " bytes";
    case DownloadOutcome::kOpenFailed: return "the port did not open";
    default: break;
    }
    return std::string(InfoOf(outcome).text);
}
