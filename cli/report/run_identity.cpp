#include "report/run_identity.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>

#include "os/append_file.h"
#include "pelmora_version.h"

namespace {

std::string NewRunId() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        id += part;
    }
    return id;
}

}  // namespace

std::string AbsoluteImagePath(const std::string& image) {
    // The path's text is UTF-8 on every system.
    const std::filesystem::path given(std::u8string(image.begin(), image.end()));
    std::error_code ec;
    const std::u8string absolute = std::filesystem::absolute(given, ec).lexically_normal().u8string();
    return ec ? image : std::string(absolute.begin(), absolute.end());
}

ProductionRecord NextRecord() {
    static const std::string runId = NewRunId();
    static const std::string host = HostName();
    static std::atomic<std::uint64_t> sequence{0};
    ProductionRecord record;
    record.runId = runId;
    record.sequence = ++sequence;
    record.host = host;
    record.version = PELMORA_VERSION;
    record.ended = std::chrono::system_clock::now();
    return record;
}
