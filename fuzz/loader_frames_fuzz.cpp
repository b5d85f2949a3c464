// The virtual device's frame parser (the device-side loader core) fed
// arbitrary host bytes. Two loaders take the same bytes, one all at once and
// one in pieces of 1 to 16 bytes: how the bytes are split must not change
// what they answer, and every answer must be one a host can read (the
// handshake answer, or a well-formed frame with a 1- or 3-byte payload and a
// correct CRC).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "frame_codec.h"
#include "loader_protocol.h"

namespace {

const TimePoint kArrival{};

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class CheckedReplies final : public ReplySink {
public:
    void Send(std::span<const std::uint8_t> bytes, TimePoint readyAt) override {
        const bool handshakeAnswer = bytes.size() == 2 && bytes[0] == 'E' && bytes[1] == 'L';
        if (!handshakeAnswer) {
            Check(bytes.size() == 8 || bytes.size() == 10);
            Check(bytes[0] == FRAME_STX);
            const std::size_t length = (std::size_t{bytes[3]} << 8) | bytes[4];
            Check(length + kFrameOverheadBytes == bytes.size());
            const std::uint16_t crc = Crc16(bytes.subspan(1, 4 + length));
            Check(bytes[5 + length] == (crc >> 8) && bytes[6 + length] == (crc & 0xFF));
        }
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        idleAt_ = std::max(idleAt_, readyAt);
    }
    TimePoint IdleAt() const override { return idleAt_; }

    std::vector<std::uint8_t> sent;

private:
    TimePoint idleAt_{};
};

ProtocolSettings Settings() {
    ProtocolSettings settings;
    // What the loaders receive is not kept.
    settings.outPath = "/dev/null";
    return settings;
}

void Quiet(std::string_view) {}

// Feeds `input` in pieces of 1, 2, 3, ... 16 bytes, round and round.
void FeedInPieces(LoaderProtocol& protocol, std::span<const std::uint8_t> input) {
    for (std::size_t at = 0, step = 1; at < input.size(); at += step, step = step % 16 + 1) {
        protocol.Feed(input.subspan(at, std::min(step, input.size() - at)), kArrival);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    // The input's length picks the faults the loaders show, so that every
    // fault and none each get their share of the inputs.
    ProtocolSettings settings = Settings();
    settings.silentChunks = size % 4 == 1 || size % 4 == 3 ? 1 : 0;
    settings.ackEx = size % 4 >= 2 ? 1 : 0;
    settings.noFinal = size % 8 == 7;

    CheckedReplies wholeReplies;
    LoaderProtocol whole(settings, wholeReplies, Quiet);
    whole.Feed(input, kArrival);

    CheckedReplies pieceReplies;
    LoaderProtocol inPieces(settings, pieceReplies, Quiet);
    FeedInPieces(inPieces, input);

    Check(wholeReplies.sent == pieceReplies.sent);
    Check(whole.Completed() == inPieces.Completed());
    Check(whole.Wanted() == inPieces.Wanted());
    return 0;
}
