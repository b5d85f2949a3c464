#include "report/plain_sink.h"

#include <cstdio>

void PlainSink::Status(std::string_view text) {
    if (quiet_) {
        return;
    }
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

void PlainSink::Message(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void PlainSink::End(const JobEnd& end) {
    const OutcomeInfo& info = InfoOf(end.outcome);
    if (quiet_ && !info.messageBox) {
        std::fprintf(stdout, "%.*s\n", static_cast<int>(info.text.size()), info.text.data());
        std::fflush(stdout);
    }
}
