// A long-lived host for the soak benchmark: runs RunDownloadJob again and
// again in one process, as the desktop program's worker does, so that what a
// download leaves behind (descriptors, memory) can be measured in-process.
//
//   pelmora-job-bench soak --port DEV --image FILE [--runs N] [--baud B]
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "download_job.h"
#include "download_outcome.h"
#include "job_flags.h"
#include "link_settings.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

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

// Takes the image's path and keeps the outcome; the texts are not looked at.
class SoakOwner : public IDownloadOwner {
public:
    explicit SoakOwner(std::string image) : image_(std::move(image)) {}

    void SetStatusText(std::string_view) override {}
    void ShowMessageBox(std::string_view text) override {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
    }
    std::string AppPath() override { return image_; }
    void JobEnded(DownloadOutcome outcome) override { outcome_ = outcome; }

    DownloadOutcome Outcome() const { return outcome_; }

private:
    std::string image_;
    DownloadOutcome outcome_ = DownloadOutcome::kSuccess;
};

struct Options {
    std::string mode;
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
        if (name == "--port") {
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
    if (options.image.empty() || options.mode != "soak") {
        return std::nullopt;
    }
    return options;
}

DownloadOutcome RunOnce(SoakOwner& owner, const std::string& port, int baud) {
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
        SoakOwner owner(options.image);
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

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "Usage: pelmora-job-bench soak --port DEV --image FILE [--runs N] [--baud B]\n");
        return 2;
    }
    return Soak(*options);
}
