#pragma once

#include "report/event_sink.h"

// Status texts one per line on standard output, message texts on standard
// error: what scripts read. Quiet keeps only the final status text.
class PlainSink final : public EventSink {
public:
    explicit PlainSink(bool quiet) : quiet_(quiet) {}
    void Start(const JobStart&) override {}
    void Status(std::string_view text) override;
    void Progress(const DownloadProgress&) override {}
    void Message(std::string_view text) override;
    void End(const JobEnd& end) override;

private:
    bool quiet_;
};
