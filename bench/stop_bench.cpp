// How fast Stop ends a download in one stage, measured in-process: download
// jobs run with RunDownloadJob as the desktop program's worker runs them, a
// thread of the bench's own calls RequestStop at a moment inside the stage,
// and the figure is the time from that call to the "User Stop!" status text.
// Built for Linux and for Windows (run under Wine), from the same source.
//
//   pelmora-stop-bench --stage STAGE --port PORT --image FILE [--runs N] [--baud B]
//
// Stages: handshake, readiness, chunk-pause, ack-wait, blocked-write,
// final-wait. Each needs its device set up for it (bench/latency_bench.py
// does that); blocked-write needs a device that stops reading
// (pelmora-stalling-device).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download_job.h"
#include "download_outcome.h"
#include "job_flags.h"
#include "link_settings.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A moment as a count since the clock's epoch; 0 while it has not come.
using Stamp = std::int64_t;

Stamp Now() { return SteadyClock::now().time_since_epoch().count(); }

double Milliseconds(Stamp from, Stamp to) {
    return std::chrono::duration<double, std::milli>(SteadyClock::duration(to - from)).count();
}

// When Stop is pressed in a run: so long after the event that marks the stage.
struct Trigger {
    enum class On { kStatus, kChunkHandedOver, kImageAcknowledged } on;
    std::string_view status;  // with kStatus
    std::chrono::milliseconds after;
    bool rearm;  // every new event starts the delay again: Stop comes once they cease
};

class BenchOwner : public IDownloadOwner {
public:
    BenchOwner(std::string image, Trigger trigger) : image_(std::move(image)), trigger_(trigger) {}

    void SetStatusText(std::string_view text) override {
        const Stamp now = Now();
        if (text == "User Stop!") {
            stopShown_.store(now);
        }
        if (trigger_.on == Trigger::On::kStatus && text == trigger_.status) {
            Arm(now);
        }
    }
    void ShowMessageBox(std::string_view text) override {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
    }
    std::string AppPath() override { return image_; }
    void JobEnded(DownloadOutcome outcome) override { outcome_ = outcome; }
    void ProgressMade(const DownloadProgress& progress) override {
        const Stamp now = Now();
        if (trigger_.on == Trigger::On::kChunkHandedOver && progress.inFlight > 0) {
            Arm(now);
        } else if (trigger_.on == Trigger::On::kImageAcknowledged && progress.total > 0 &&
                   progress.acknowledged == progress.total) {
            Arm(now);
        }
    }

    Stamp StopDue() const { return stopDue_.load(); }
    Stamp StopShown() const { return stopShown_.load(); }
    DownloadOutcome Outcome() const { return outcome_; }

private:
    void Arm(Stamp now) {
        if (trigger_.rearm || StopDue() == 0) {
            stopDue_.store(now + std::chrono::duration_cast<SteadyClock::duration>(trigger_.after).count());
        }
    }

    std::string image_;
    Trigger trigger_;
    std::atomic<Stamp> stopDue_{0};
    std::atomic<Stamp> stopShown_{0};
    DownloadOutcome outcome_ = DownloadOutcome::kSuccess;
};

const std::map<std::string, Trigger, std::less<>> kStages = {
    // In the middle of a 50 ms window of a device that never answers.
    {"handshake", {Trigger::On::kStatus, "connecting...", 25ms, false}},
    // On a 1200 bit/s line the size frame and the two replies take 216 ms.
    {"readiness", {Trigger::On::kStatus, "Hand shack success !", 60ms, false}},
    {"chunk-pause", {Trigger::On::kChunkHandedOver, "", 40ms, false}},
    // With the device's flash delay holding the acknowledgement back.
    {"ack-wait", {Trigger::On::kChunkHandedOver, "", 300ms, false}},
    // Chunks go out every 100 ms until a write waits; then none for 400 ms.
    {"blocked-write", {Trigger::On::kChunkHandedOver, "", 400ms, true}},
    {"final-wait", {Trigger::On::kImageAcknowledged, "", 50ms, false}},
};

struct Options {
    std::string stage;
    std::string port;
    std::string image;
    int runs = 20;
    int baud = 115200;
};

std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--stage") {
            options.stage = value;
        } else if (name == "--port") {
            options.port = value;
        } else if (name == "--image") {
            options.image = value;
        } else if (name == "--runs") {
            options.runs = std::stoi(value);
        } else if (name == "--baud") {
            options.baud = std::stoi(value);
        } else {
            return std::nullopt;
        }
    }
    if (options.image.empty() || options.port.empty() || options.runs < 1 || argc % 2 == 0) {
        return std::nullopt;
    }
    return options;
}

int Stop(const Options& options) {
    const auto stage = kStages.find(options.stage);
    if (stage == kStages.end()) {
        std::fprintf(stderr, "pelmora-stop-bench: no stage '%s'\n", options.stage.c_str());
        return 2;
    }
    std::vector<double> latencies;
    for (int run = 0; run < options.runs; ++run) {
        // Another phase of the host's own slices and waits on each run.
        Trigger trigger = stage->second;
        trigger.after += std::chrono::milliseconds(run % 7);
        BenchOwner owner(options.image, trigger);
        std::atomic<bool> ended{false};
        Stamp pressed = 0;
        std::thread stopper([&] {
            while (!ended.load()) {
                const Stamp due = owner.StopDue();
                if (due != 0 && Now() >= due) {
                    pressed = Now();
                    RequestStop();
                    return;
                }
                std::this_thread::sleep_for(100us);
            }
        });
        g_strPortPath = options.port;
        g_nBaud = options.baud;
        g_bStop.store(false);
        RunDownloadJob(&owner);
        ended.store(true);
        stopper.join();
        if (owner.Outcome() != DownloadOutcome::kStopped || pressed == 0) {
            std::fprintf(stderr, "run %d ended '%s' instead of being stopped\n", run,
                         InfoOf(owner.Outcome()).text.data());
            return 1;
        }
        latencies.push_back(Milliseconds(pressed, owner.StopShown()));
        // The device notices the host leave and starts afresh, but the rest
        // of a stopped chunk is still crossing its emulated line (up to 357 ms
        // at 115200 bit/s), and a 'Z' among those image bytes would be
        // answered as the next run's handshake.
        std::this_thread::sleep_for(500ms);
    }
    std::sort(latencies.begin(), latencies.end());
    const std::size_t n = latencies.size();
    const double median = n % 2 == 1 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    std::printf("%s: median %.2f ms, worst %.2f ms of %u\n", options.stage.c_str(), median, latencies.back(),
                static_cast<unsigned>(n));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "Usage: pelmora-stop-bench --stage STAGE --port PORT --image FILE [--runs N] [--baud B]\n");
        return 2;
    }
    return Stop(*options);
}
