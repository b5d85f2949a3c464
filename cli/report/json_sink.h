#pragma once

#include <optional>

#include "report/event_sink.h"

// One JSON object per event on standard output. The keys are an interface:
// add new ones, never rename or drop one.
class JsonSink final : public EventSink {
public:
    void Start(const JobStart& start) override;
    void Status(std::string_view text) override;
    void Progress(const DownloadProgress& progress) override;
    void Message(std::string_view text) override;
    void End(const JobEnd& end) override;

private:
    std::optional<std::uint32_t> lastBytes_;  // progress is reported when it changes
};
