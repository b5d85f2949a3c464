#include "report/run_identity.h"

#include <atomic>
#include <cstdio>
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
