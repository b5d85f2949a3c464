#include "report/json_sink.h"

#include <cstdio>

#include "report/json_line.h"

namespace {

void Emit(const JsonLine& line) {
    const std::string text = line.Text();
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

void JsonSink::Start(const JobStart& start) {
    Emit(JsonLine()
             .Add("event", "start")
             .Add("port", start.port)
             .Add("device", start.device)
             .Add("baud", std::uint64_t{start.baud})
             .Add("image", start.image)
             .Add("size", start.size)
             .Add("sha256", start.sha256));
}

void JsonSink::Status(std::string_view text) { Emit(JsonLine().Add("event", "status").Add("text", text)); }

void JsonSink::Progress(const DownloadProgress& progress) {
    if (lastBytes_ == progress.acknowledged) {
        return;
    }
    lastBytes_ = progress.acknowledged;
    Emit(JsonLine()
             .Add("event", "progress")
             .Add("bytes", std::uint64_t{progress.acknowledged})
             .Add("total", std::uint64_t{progress.total}));
}

void JsonSink::Message(std::string_view text) { Emit(JsonLine().Add("event", "message").Add("text", text)); }

void JsonSink::End(const JobEnd& end) {
    const OutcomeInfo& info = InfoOf(end.outcome);
    Emit(JsonLine()
             .Add("event", "end")
             .Add("outcome", info.jsonName)
             .Add("text", info.text)
             .Add("exit", info.exitStatus)
             .Add("bytes", end.bytes)
             .Add("seconds", end.seconds));
}
