#include "report/run_id.h"

#include <cstdint>
#include <cstdio>
#include <random>

std::string NewRunId() {
    // The system's entropy source (/dev/urandom, the Windows crypto API), not a seeded generator.
    std::random_device entropy;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(std::uint32_t{entropy()}));
        id += word;
    }
    return id;
}
