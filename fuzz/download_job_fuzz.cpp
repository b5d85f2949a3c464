// A whole download job (RunDownloadJob: handshake, transfer, close) against
// a scripted device on virtual time. The first input byte picks the image;
// the rest are the device's decisions. Whatever the device does, the job
// ends once, with one outcome, and "APP DownLoad Success !" is reported only
// when every chunk of the image went out, in order and intact, the replies
// read for its last sending were the device's 'E' and 'L', and the last
// reply read was its 'Z' 'E' 'L'. A handshake that fails has tried exactly
// 151 times; a Stop always ends as a stop.
//
// The line, the device and the owner live from run to run and keep their
// storage: under ASan every allocation costs a stack trace, and a run's own
// work is small beside them.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "download_job.h"
#include "download_outcome.h"
#include "job_flags.h"
#include "link_settings.h"
#include "quiet_owner.h"
#include "scripted_device.h"
#include "scripted_line.h"

#define CHECK(ok) ((ok) ? void() : Fail(__LINE__))

namespace {

using Device = ScriptedDevice;

// Names the broken check before aborting, so a finding explains itself.
[[noreturn]] void Fail(int line) {
    std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
    std::abort();
}

// Sizes around the chunk boundaries, and one whose last chunk starts above
// 64 KiB, picked seldom as it is slow.
constexpr std::array<std::size_t, 8> kSizes{1, 2, 4095, 4096, 4097, 8192, 12289, 69633};

struct Image {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> chunkCrcs;
    std::string path;
};

// Short names: the engine copies the path every run, and one of 15
// characters or fewer fits in the string itself.
char imageFolder[] = "/tmp/pfXXXXXX";

// The images go with the process that wrote them.
void RemoveImages() {
    std::error_code ignored;
    std::filesystem::remove_all(imageFolder, ignored);
}

std::vector<Image> WriteImages() {
    CHECK(mkdtemp(imageFolder) != nullptr);
    std::atexit(RemoveImages);
    std::vector<Image> images;
    for (const std::size_t size : kSizes) {
        Image image;
        // Every chunk differs from the others, so a chunk sent to the wrong
        // offset shows.
        for (std::size_t i = 0; i < size; ++i) {
            image.bytes.push_back(static_cast<std::uint8_t>(i * 131 + i / 4096 * 7 + 1));
        }
        image.chunkCrcs = ChunkFrameCrcs(image.bytes);
        image.path = std::string(imageFolder) + "/" + std::to_string(images.size());
        std::FILE* f = std::fopen(image.path.c_str(), "wb");
        CHECK(f != nullptr && std::fwrite(image.bytes.data(), 1, size, f) == size);
        std::fclose(f);
        images.push_back(std::move(image));
    }
    return images;
}

const Image& PickImage(std::uint8_t choice) {
    static const std::vector<Image> images = WriteImages();
    // One choice in 32 takes the large image.
    return choice % 32 == 31 ? images.back() : images[choice % (images.size() - 1)];
}

// Whether the replies in [from, to) of the device's output are exactly the
// intact replies carrying `payloads`, in order.
bool ReadExactly(const Device& device, std::size_t from, std::size_t to, std::initializer_list<ReplyBytes> payloads) {
    const std::vector<Device::Reply>& replies = device.Replies();
    auto reply =
        std::find_if(replies.begin(), replies.end(), [from](const Device::Reply& r) { return r.begin == from; });
    for (const ReplyBytes& payload : payloads) {
        if (reply == replies.end() || !reply->intact || reply->payload != payload) {
            return false;
        }
        from = reply->end;
        ++reply;
    }
    return from == to;
}

void CheckSuccessWasEarned(const Device& device, const ScriptedLine& line, std::size_t imageSize) {
    const std::vector<Device::Message>& messages = device.Messages();
    const auto size = std::find_if(messages.begin(), messages.end(),
                                   [](const Device::Message& m) { return m.kind == Device::Kind::kSize; });
    CHECK(size != messages.end());
    std::uint32_t next = 0;
    for (auto m = size + 1; m != messages.end(); ++m) {
        CHECK(m->kind == Device::Kind::kData);
        const bool lastSending = m + 1 == messages.end() || (m + 1)->value != m->value;
        if (!lastSending) {
            continue;
        }
        // Chunks go in order and none is left out.
        CHECK(m->value == next);
        next += static_cast<std::uint32_t>(m->length);
        const bool lastChunk = next == imageSize;
        const std::size_t readAfter = m + 1 == messages.end() ? line.Consumed().size() : (m + 1)->readBefore;
        if (lastChunk) {
            CHECK(ReadExactly(device, m->readBefore, readAfter, {{'E'}, {'L'}, {'Z', 'E', 'L'}}));
        } else {
            CHECK(ReadExactly(device, m->readBefore, readAfter, {{'E'}, {'L'}}));
        }
    }
    CHECK(next == imageSize);
}

// What every run shares; the device needs the line and the line hands it the
// host's writes.
struct Bench {
    Bench() : line([this](std::span<const std::uint8_t> bytes) { device.Receive(bytes); }), device(line) {}
    ScriptedLine line;
    Device device;
    QuietOwner owner;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bench bench;
    ScriptedLine& line = bench.line;
    Device& device = bench.device;
    QuietOwner& owner = bench.owner;

    const std::span<const std::uint8_t> input(data, size);
    const Image& image = PickImage(input.empty() ? 0 : input[0]);
    line.Reset();
    device.Start(input.empty() ? input : input.subspan(1), image.bytes, image.chunkCrcs);
    owner.Reset();
    owner.path = image.path;
    plat::UseSerialPort(&line);
    plat::UseClock(&line);
    g_strPortPath = "fuzz";

    CHECK(RunDownloadJob(&owner));
    plat::UseSerialPort(nullptr);
    plat::UseClock(nullptr);
    g_bStop.store(false);

    CHECK(owner.outcomes.size() == 1);
    const DownloadOutcome outcome = owner.outcomes.front();
    CHECK(owner.StatusShown("APP DownLoad Success !") == (outcome == DownloadOutcome::kSuccess));
    CHECK(line.Handle() == plat::kInvalidPort);
    if (device.StopPressed()) {
        CHECK(outcome == DownloadOutcome::kStopped);
    }
    if (outcome == DownloadOutcome::kHandshakeFailed) {
        CHECK(device.Messages().size() == 151);
    }
    if (outcome == DownloadOutcome::kSuccess) {
        CheckSuccessWasEarned(device, line, image.bytes.size());
    }
    return 0;
}
