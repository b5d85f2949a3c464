#include "download_sequence.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "frame_codec.h"
#include "job_flags.h"
#include "link_settings.h"
#include "platform/clock.h"
#include "platform/image_file.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

constexpr std::size_t kPayloadBufferBytes = 8202;
constexpr std::size_t kChunkHeaderBytes = 5;
constexpr std::size_t kReadyReplyBytes = 8;
constexpr std::size_t kFinalReplyBytes = 10;
constexpr std::size_t kReplyPayload = kFrameHeaderBytes;

void Put24(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(value & 0xFF);
}

void ReportStop(IDownloadOwner* owner) {
    g_bStop.store(false);
    SetStatus(owner, "User Stop!");
}

}  // namespace

void SetStatus(IDownloadOwner* owner, std::string_view text) { owner->SetStatusText(text); }

int Handshake(IDownloadOwner* owner) {
    const std::uint8_t opened = g_strPortPath.empty()
                                    ? OpenPort(g_nPort, static_cast<std::uint32_t>(g_nBaud))
                                    : OpenPortByName(g_strPortPath.c_str(), static_cast<std::uint32_t>(g_nBaud));
    if (opened != 0) {
        SetStatus(owner, "Open serial port fail!");
        return 2;
    }
    SetStatus(owner, "connecting...");

    const std::array<std::uint8_t, 1> wake{kHandshakeByte};
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        CommWrite(wake);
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
    }
    SetStatus(owner, "Hand shack fail !");
    return 1;
}

void DownloadApp(IDownloadOwner* owner) {
    const std::string path = owner->AppPath();
    plat::ImageFile file = plat::OpenImageFile(path);
    if (!file) {
        owner->ShowMessageBox("Can't open file!");
        return;
    }
    long fileSize = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        fileSize = std::ftell(file.get());
    }
    // An image of 16 MiB or more cannot be described by the 24-bit fields.
    if (fileSize <= 0 || fileSize >= kMaxImageBytes) {
        owner->ShowMessageBox("File size error!");
        return;
    }
    const auto size = static_cast<std::uint32_t>(fileSize);

    // Initialised, so a reply with a long length field never reads stale bytes.
    std::array<char, 100> progress{};
    std::snprintf(progress.data(), progress.size(), "Application...");
    constexpr std::size_t kProgressPrefix = 14;

    std::array<std::uint8_t, kPayloadBufferBytes> payload{};
    std::array<std::uint8_t, kMinReplyBuffer> reply{};

    Put24(payload.data(), size);
    if (SendFrame(std::span(payload).first(3), CMD_APP_SIZE) != 0) {
        file.reset();
        SetStatus(owner, "Send failed!");
        return;
    }

    payload.fill(0);
    for (const std::uint8_t expected : {std::uint8_t{0x02}, std::uint8_t{'Z'}}) {
        const std::uint8_t r = RecvFrame(owner, payload, kReadyReplyBytes, kReplyTimeoutMs);
        if (r == ERR_STOPPED) {
            ReportStop(owner);
            return;
        }
        if (r != ERR_OK || payload[kReplyPayload] != expected) {
            file.reset();
            SetStatus(owner, "Receive failed!");
            return;
        }
    }

    std::fseek(file.get(), 0, SEEK_SET);
    std::uint32_t offset = 0;
    while (offset < size) {
        const std::uint32_t percent = offset * 100U / size;
        std::snprintf(progress.data() + kProgressPrefix, progress.size() - kProgressPrefix, "%d%%",
                      static_cast<int>(percent));
        SetStatus(owner, progress.data());

        const std::uint32_t want = std::min(kChunkBytes, size - offset);
        const std::size_t count = std::fread(payload.data() + kChunkHeaderBytes, 1, want, file.get());
        if (count == 0) {
            break;
        }
        payload[0] = 0x00;
        Put24(payload.data() + 1, offset);
        payload[4] = 0x00;
        const auto frame = std::span(payload).first(count + kChunkHeaderBytes);

        std::uint8_t r = ERR_OK;
        bool acknowledged = false;
        for (int sends = 0; sends < kChunkSends && !acknowledged; ++sends) {
            SendFrame(frame, CMD_APP_DATA);
            PauseUnlessStopped(kChunkPauseMs);
            r = RecvFrame(owner, reply, kReadyReplyBytes, kReplyTimeoutMs);
            if (r == ERR_OK && reply[kReplyPayload] == 'E') {
                r = RecvFrame(owner, reply, kReadyReplyBytes, kReplyTimeoutMs);
                acknowledged = r == ERR_OK && reply[kReplyPayload] == 'L';
            }
            if (r == ERR_STOPPED) {
                ReportStop(owner);
                return;
            }
        }
        if (!acknowledged) {
            file.reset();
            SetStatus(owner, r == ERR_RX_TIMEOUT ? "Receive timeout!" : "Receive failed!");
            return;
        }
        offset += static_cast<std::uint32_t>(count);
    }

    file.reset();
    const std::uint8_t r = RecvFrame(owner, reply, kFinalReplyBytes, kFinalTimeoutMs);
    if (r == ERR_OK && reply[kReplyPayload] == 'Z' && reply[kReplyPayload + 1] == 'E' &&
        reply[kReplyPayload + 2] == 'L') {
        SetStatus(owner, "APP DownLoad Success !");
    } else if (r == ERR_STOPPED) {
        SetStatus(owner, "User Stop!");
    } else {
        SetStatus(owner, "APP DownLoad Fail !");
    }
}
