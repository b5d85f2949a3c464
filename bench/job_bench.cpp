// A long-lived host for the benchmarks: runs RunDownloadJob again and again in
// one process, as the desktop program's worker does, so that what a download
// leaves behind (descriptors, memory) and how fast Stop ends each stage can be
// measured in-process.
//
//   pelmora-job-bench soak --port DEV --image FILE [--runs N] [--baud B]
//   pelmora-job-bench stop --stage STAGE --port DEV --image FILE [--runs N] [--baud B]
//
// Stages: handshake, readiness, chunk-pause, ack-wait, blocked-write (the
// bench's own pseudo-terminal; --port is not used), final-wait. Each needs
// the virtual device set up for it (bench/latency_bench.py does that).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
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
#include "stalling_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(dir);
        --count;  // the listing's own
    }
    return count;
}

// A line of /proc/self/status in KiB ("VmRSS", "RssAnon"), -1 when missing.
long StatusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Descriptors, all resident memory, and the part of it that is not a file's (heap, stacks).
void PrintFigures(const char* when) {
    std::printf("%s: fds %d rss %ld KiB anon %ld KiB\n", when, OpenDescriptors(), StatusKiB("VmRSS"),
                StatusKiB("RssAnon"));
    std::fflush(stdout);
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
    BenchOwner(std::string image, std::optional<Trigger> trigger) : image_(std::move(image)), trigger_(trigger) {}

    void SetStatusText(std::string_view text) override {
        const auto now = SteadyClock::now();
        if (text == "User Stop!") {
            stopShown_.store(now);
        }
        if (trigger_ && trigger_->on == Trigger::On::kStatus && text == trigger_->status) {
            Arm(now);
        }
    }
    void ShowMessageBox(std::string_view text) override {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
    }
    std::string AppPath() override { return image_; }
    void JobEnded(DownloadOutcome outcome) override { outcome_ = outcome; }
    void ProgressMade(const DownloadProgress& progress) override {
        if (!trigger_) {
            return;
        }
        const auto now = SteadyClock::now();
        if (trigger_->on == Trigger::On::kChunkHandedOver && progress.inFlight > 0) {
            Arm(now);
        } else if (trigger_->on == Trigger::On::kImageAcknowledged && progress.total > 0 &&
                   progress.acknowledged == progress.total) {
            Arm(now);
        }
    }

    // The moment Stop is due, or the epoch while it is not.
    SteadyClock::time_point StopDue() const { return stopDue_.load(); }
    SteadyClock::time_point StopShown() const { return stopShown_.load(); }
    DownloadOutcome Outcome() const { return outcome_; }

private:
    void Arm(SteadyClock::time_point now) {
        if (trigger_->rearm || StopDue() == SteadyClock::time_point{}) {
            stopDue_.store(now + trigger_->after);
        }
    }

    std::string image_;
    std::optional<Trigger> trigger_;
    std::atomic<SteadyClock::time_point> stopDue_{};
    std::atomic<SteadyClock::time_point> stopShown_{};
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
    std::string mode;
    std::string stage;
    std::string port;
    std::string image;
    int runs = 20;
    int baud = 115200;
};

std::optional<Options> Parse(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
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
    if (options.image.empty() || (options.mode != "soak" && options.mode != "stop")) {
        return std::nullopt;
    }
    return options;
}

DownloadOutcome RunOnce(BenchOwner& owner, const std::string& port, int baud) {
    g_strPortPath = port;
    g_nBaud = baud;
    g_bStop.store(false);
    RunDownloadJob(&owner);
    return owner.Outcome();
}

int Soak(const Options& options) {
    PrintFigures("start");
    int failures = 0;
    const auto began = SteadyClock::now();
    for (int run = 1; run <= options.runs; ++run) {
        BenchOwner owner(options.image, std::nullopt);
        if (RunOnce(owner, options.port, options.baud) != DownloadOutcome::kSuccess) {
            ++failures;
            std::fprintf(stderr, "run %d: %s\n", run, InfoOf(owner.Outcome()).text.data());
        }
        // After the first download everything one needs is set up; after the
        // hundredth, what the allocator keeps for reuse has settled.
        if (run == 1 || run == 100) {
            PrintFigures(("after " + std::to_string(run)).c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - began).count();
    PrintFigures(("after " + std::to_string(options.runs)).c_str());
    std::printf("downloads %d, failed %d, %.1f s\n", options.runs, failures, seconds);
    return failures == 0 ? 0 : 1;
}

int Stop(const Options& options) {
    const auto stage = kStages.find(options.stage);
    if (stage == kStages.end()) {
        std::fprintf(stderr, "pelmora-job-bench: no stage '%s'\n", options.stage.c_str());
        return 2;
    }
    std::vector<double> latencies;
    for (int run = 0; run < options.runs; ++run) {
        // Another phase of the host's 5 ms slices and 10 ms waits on each run.
        Trigger trigger = stage->second;
        trigger.after += std::chrono::milliseconds(run % 7);
        BenchOwner owner(options.image, trigger);
        std::optional<StallingDevice> stalling;
        std::string port = options.port;
        if (options.stage == "blocked-write") {
            stalling.emplace();
            port = stalling->Path();
        }
        std::atomic<bool> ended{false};
        SteadyClock::time_point pressed{};
        std::thread stopper([&] {
            while (!ended.load()) {
                const auto due = owner.StopDue();
                if (due != SteadyClock::time_point{} && SteadyClock::now() >= due) {
                    pressed = SteadyClock::now();
                    RequestStop();
                    return;
                }
                std::this_thread::sleep_for(100us);
            }
        });
        const DownloadOutcome outcome = RunOnce(owner, port, options.baud);
        ended.store(true);
        stopper.join();
        if (outcome != DownloadOutcome::kStopped || pressed == SteadyClock::time_point{}) {
            std::fprintf(stderr, "run %d ended '%s' instead of being stopped\n", run, InfoOf(outcome).text.data());
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(owner.StopShown() - pressed).count());
        // The loader notices the host leave and starts afresh.
        std::this_thread::sleep_for(50ms);
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.size() % 2 == 1
                              ? latencies[latencies.size() / 2]
                              : (latencies[latencies.size() / 2 - 1] + latencies[latencies.size() / 2]) / 2;
    std::printf("%s: median %.2f ms, worst %.2f ms of %zu\n", options.stage.c_str(), median, latencies.back(),
                latencies.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "Usage: pelmora-job-bench soak --port DEV --image FILE [--runs N] [--baud B]\n"
                     "       pelmora-job-bench stop --stage STAGE --port DEV --image FILE [--runs N] [--baud B]\n");
        return 2;
    }
    return options->mode == "soak" ? Soak(*options) : Stop(*options);
}
