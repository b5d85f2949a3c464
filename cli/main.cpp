// pelmora-cli: loads an application image into a device from the command line.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_owner.h"
#include "console.h"
#include "exit_status.h"
#include "image_check.h"
#include "job_runner.h"
#include "json_sink.h"
#include "options.h"
#include "plain_sink.h"
#include "platform/com_names.h"
#include "port_text.h"
#include "stop_signals.h"
#include "terminal_sink.h"
#include "trace_port.h"

namespace {

int ListPorts(bool json) {
    for (const plat::ComPortInfo& port : plat::ListComPorts()) {
        const std::string line = json ? PortJsonLine(port) : PortListLine(port);
        std::fprintf(stdout, "%s\n", line.c_str());
    }
    std::fflush(stdout);
    return 0;
}

std::unique_ptr<EventSink> MakeSink(const CliOptions& options) {
    if (options.json) {
        return std::make_unique<JsonSink>();
    }
    if (!options.quiet && StdoutIsTerminal()) {
        return std::make_unique<TerminalSink>(options.baud);
    }
    return std::make_unique<PlainSink>(options.quiet);
}

int ExitStatusOf(const CliOwner& owner) {
    return owner.Outcome() ? InfoOf(*owner.Outcome()).exitStatus : kExitNoOutcome;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<const char*> args;
    for (const std::string& argument : arguments) {
        args.push_back(argument.c_str());
    }
    std::string error;
    const std::optional<CliOptions> options = ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "pelmora-cli: %s\nTry 'pelmora-cli --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    }
    if (options->listPorts) {
        return ListPorts(options->json);
    }

    StopOnSignals();
    const JobTarget target{options->comNumber, options->devicePath, options->baud, options->waitSeconds,
                           !options->quiet};
    const std::unique_ptr<EventSink> sink = MakeSink(*options);
    CliOwner owner(options->image, PortName(target), *sink);

    const ImageCheck image = CheckImage(options->image);
    if (image.failure) {
        std::fprintf(stderr, "pelmora-cli: %s: %s\n", options->image.c_str(), image.reason.c_str());
        owner.ShowMessageBox(InfoOf(*image.failure).text);
        owner.JobEnded(*image.failure);
        return ExitStatusOf(owner);
    }

    // Hashing reads the whole image: only the JSON report shows the digest.
    sink->Start({PortName(target), DeviceOf(target), options->baud, options->image, image.size,
                 options->json ? ImageSha256(options->image) : std::string()});
    std::unique_ptr<TracePort> trace;
    if (options->trace) {
        trace = std::make_unique<TracePort>(plat::SystemSerialPort());
        plat::UseSerialPort(trace.get());
    }
    if (options->waitSeconds && !options->quiet) {
        std::fprintf(stderr, "Waiting up to %u s for %s and its device...\n",
                     static_cast<unsigned>(*options->waitSeconds), PortName(target).c_str());
    }
    RunJob(target, owner);
    plat::UseSerialPort(nullptr);
    return ExitStatusOf(owner);
}
