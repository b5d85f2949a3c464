// pelmora-cli: loads an application image into a device from the command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exit_status.h"
#include "job/cli_owner.h"
#include "job/image_check.h"
#include "job/job_record.h"
#include "job/job_runner.h"
#include "job/trace_port.h"
#include "options.h"
#include "os/arguments.h"
#include "os/child_process.h"
#include "os/console.h"
#include "os/stop_signals.h"
#include "platform/com_names.h"
#include "platform/ports_for_all.h"
#include "ports/port_selection.h"
#include "ports/several_ports.h"
#include "ports/station.h"
#include "ports/stop_on_input_end.h"
#include "ports/until_gone.h"
#include "report/json_sink.h"
#include "report/plain_sink.h"
#include "report/port_text.h"
#include "records/open_store.h"
#include "report/production_log.h"
#include "report/run_id.h"
#include "report/run_records.h"
#include "report/success_line.h"
#include "report/terminal_sink.h"

namespace {

// Prints one line per port that PortsToList builds from the system's COM list and the ports 'all'
// would take, so each line can mark whether 'all' picks that port; --json switches each line to a
// JSON object, and the function returns 0 once standard output is flushed.
int ListPorts(bool json) {
    for (const ListedPort& port : PortsToList(plat::ListComPorts(), plat::PortsForAll())) {
        const std::string line =
            json ? PortJsonLine(port.info, port.takenByAll) : PortListLine(port.info, port.takenByAll);
        std::fprintf(stdout, "%s\n", line.c_str());
    }
    std::fflush(stdout);
    return 0;
}

// The sink of a run of one port.
std::unique_ptr<JobSink> MakeSink(const CliOptions& options) {
    // JSON wins over --quiet and over a terminal; the progress-bar sink is chosen only when
    // standard output is a terminal and --quiet is off, so piped or redirected output gets plain
    // lines.
    if (options.json) {
        return std::make_unique<JsonSink>();
    }
    if (!options.quiet && StdoutIsTerminal()) {
        return std::make_unique<TerminalSink>(options.baud, ColourWanted());
    }
    return std::make_unique<PlainSink>(options.quiet);
}

// A job that ended without any outcome gets kExitNoOutcome rather than a status looked up through
// InfoOf.
int ExitStatusOf(const CliOwner& owner) {
    return owner.Outcome() ? InfoOf(*owner.Outcome()).exitStatus : kExitNoOutcome;
}

// A bad image ends everything before any port is opened; nothing when it is good.
std::optional<int> RefuseBadImage(const CliOptions& options, const std::string& portName, const ImageCheck& image) {
    if (!image.failure) {
        return std::nullopt;
    }
    // The refusal is reported through its own sink and owner, as a job that ended with the image's
    // failure, so the report and the exit status match those of a failed download; JobEnded comes
    // last, after the reason, the explanation and the message box, and before the status is read
    // from the owner.
    const std::unique_ptr<JobSink> sink = MakeSink(options);
    CliOwner owner(options.image, portName, *sink);
    std::fprintf(stderr, "pelmora-cli: %s: %s\n", options.image.c_str(), image.reason.c_str());
    owner.Explain(image.reason);
    owner.ShowMessageBox(InfoOf(*image.failure).text);
    owner.JobEnded(*image.failure);
    return ExitStatusOf(owner);
}

// The image as the options name it: converted here, or by the parent that
// passed its copy. A converted image is described on standard error once.
ImageCheck CheckOptionsImage(const CliOptions& options) {
    // A job started with --converted skips checking and converting and sends the copy its parent
    // already made.
    if (options.converted) {
        return CheckConvertedImage(*options.converted);
    }
    ImageCheck image = CheckImage(options.image);
    // The conversion line is printed only for a good image that is not plain binary, and never
    // with --quiet.
    if (!image.failure && image.format != ImageFormat::kBinary && !options.quiet) {
        std::fprintf(stderr, "%s\n", ConversionLine(options.image, image).c_str());
        std::fflush(stderr);
    }
    return image;
}

// No --log gives null with failed left false, so callers can tell "no log wanted" from "log could
// not be opened"; on an open error the path and the reason go to standard error, and callers then
// exit with kExitUsage.
std::unique_ptr<ProductionLog> OpenLog(const CliOptions& options, bool& failed) {
    failed = false;
    if (options.logPath.empty()) {
        return nullptr;
    }
    std::string error;
    std::unique_ptr<ProductionLog> log = ProductionLog::Open(options.logPath, error);
    if (!log) {
        std::fprintf(stderr, "pelmora-cli: %s: %s\n", options.logPath.c_str(), error.c_str());
        failed = true;
    }
    return log;
}

// Where this command's records go.
std::vector<RecordWriter*> WritersOf(ProductionLog* log, RecordWriter* db) {
    // The log comes first, then the database; either may be absent, and with neither the list is
    // empty.
    std::vector<RecordWriter*> writers;
    if (log != nullptr) {
        writers.push_back(log);
    }
    if (db != nullptr) {
        writers.push_back(db);
    }
    return writers;
}

// --db, or PELMORA_DB below it; not for a job run by a parent (which
// inherits PELMORA_DB), since the parent keeps that job's record.
std::unique_ptr<RecordStore> OpenRecords(const CliOptions& options, bool& failed) {
    failed = false;
    const char* fromEnvironment = options.stopOnInputEnd ? nullptr : std::getenv("PELMORA_DB");
    // --db wins over PELMORA_DB, and a PELMORA_DB that is set but empty counts as unset, so both
    // "no --db, PELMORA_DB=" and "no --db, no PELMORA_DB" give no store and no failure.
    const std::string url = !options.dbUrl.empty()                               ? options.dbUrl
                            : fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment
                                                                                  : std::string();
    if (url.empty()) {
        return nullptr;
    }
    std::string error;
    std::unique_ptr<RecordStore> store = OpenRecordStore(url, StoreUse::kStation, error);
    if (!store) {
        std::fprintf(stderr, "pelmora-cli: %s\n", error.c_str());
        failed = true;
    }
    return store;
}

// The sink of a run of several ports.
std::unique_ptr<JobSink> MakePortsSink(const CliOptions& options, const std::vector<std::string>& ports) {
    // These are MakeSink's choices made for several ports: the terminal sink gets the port list,
    // and the JSON and plain sinks get a true flag.
    if (options.json) {
        return std::make_unique<JsonSink>(true);
    }
    if (!options.quiet && StdoutIsTerminal()) {
        return std::make_unique<TerminalSink>(ports, ColourWanted());
    }
    return std::make_unique<PlainSink>(options.quiet, true);
}

// Several ports, or the station: a child process of this program per port's job.
int RunPorts(const CliOptions& options, const char* argv0) {
    // Giving no -p at all means the single port COM1; otherwise ChoosePorts resolves the named
    // ports and selectors against the ports 'all' would take.
    std::vector<std::string> ports =
        options.ports.empty() ? std::vector<std::string>{"COM1"} : ChoosePorts(options, plat::PortsForAll());
    // A station goes on looking; a single run has nothing to do.
    if (ports.empty() && !options.station) {
        std::fprintf(stderr, "pelmora-cli: %s: no serial port is present\n", RuleText(options).c_str());
        // With no port to run, the exit status is the one an open failure gives.
        return InfoOf(DownloadOutcome::kOpenFailed).exitStatus;
    }
    // A station that has found no port yet names its run by the rule text in any refusal of the
    // image.
    const std::string firstPort = ports.empty() ? RuleText(options) : ports.front();
    // The image is checked and converted once, in this process, before any child is started.
    const ImageCheck image = CheckOptionsImage(options);
    if (const std::optional<int> refused = RefuseBadImage(options, firstPort, image)) {
        return *refused;
    }
    // The jobs send the copy converted here; the records name the image as given.
    CliOptions jobOptions = options;
    if (image.format != ImageFormat::kBinary) {
        jobOptions.converted = ConvertedImage{image.format, image.base, image.sendPath};
    }
    // The log and the database are opened here, in the parent, and either failure ends the run
    // with a usage status before signals are caught or children are started.
    bool logFailed = false;
    const std::unique_ptr<ProductionLog> log = OpenLog(options, logFailed);
    if (logFailed) {
        return kExitUsage;
    }
    bool dbFailed = false;
    const std::unique_ptr<RecordStore> db = OpenRecords(options, dbFailed);
    if (dbFailed) {
        return kExitUsage;
    }
    StopOnSignals();
    // The children are started from this program's own executable path.
    const std::string program = OwnExecutable(argv0);
    const std::unique_ptr<JobSink> sink = MakePortsSink(options, ports);
    // One run id is shared by every record that this command keeps.
    RunRecords records(NewRunId(), WritersOf(log.get(), db.get()));
    return options.station ? RunStation(program, jobOptions, ports, *sink, records)
                           : RunSeveralPorts(program, jobOptions, ports, *sink, records);
}

}  // namespace

int main(int argc, char** argv) {
    // args points into arguments, which must outlive the parse.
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
    // Help, version and the port list all return before any port is opened or any image is read;
    // ParseOptions does not ask for an image for these.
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

    if (options->stopOnInputEnd) {
        StopOnInputEnd();
    }
    // The internal watch over a port ends the process here, without an image.
    if (!options->untilGone.empty()) {
        StopOnSignals();
        return WatchUntilGone(options->untilGone, options->baud, options->settleMs, options->silentMs);
    }
    if (SeveralPorts(*options)) {
        return RunPorts(*options, argv[0]);
    }

    bool logFailed = false;
    const std::unique_ptr<ProductionLog> log = OpenLog(*options, logFailed);
    if (logFailed) {
        return kExitUsage;
    }
    bool dbFailed = false;
    const std::unique_ptr<RecordStore> db = OpenRecords(*options, dbFailed);
    if (dbFailed) {
        return kExitUsage;
    }
    StopOnSignals();
    // A device path wins over a COM number; TakePort clears devicePath whenever it takes a COM
    // name, so for a single port the last -p given decides the target.
    const JobTarget target{options->devicePath.empty() ? plat::PortTarget::Com(options->comNumber)
                                                       : plat::PortTarget::Path(options->devicePath),
                           options->baud, options->waitMs, !options->quiet, options->resetLine};
    const std::string& portName = target.port.Name();
    const ImageCheck image = CheckOptionsImage(*options);
    if (const std::optional<int> refused = RefuseBadImage(*options, portName, image)) {
        return *refused;
    }
    const std::unique_ptr<JobSink> sink = MakeSink(*options);
    // The owner is handed the path of the bytes actually sent, which is the converted copy when
    // there is one.
    CliOwner owner(image.sendPath, portName, *sink);

    // Hashing reads the whole image: only the JSON report and the record show
    // the digest, that of the bytes the device gets.
    const std::string sha256 = options->json || log || db ? ImageSha256(image.sendPath) : std::string();
    // The device is read before the job runs; if it is still empty then, as it can be while --wait
    // is waiting for the port, the record reads it again afterwards.
    const std::string device = target.port.DeviceNow();
    // The adapter's serial number is looked up only when a record will be written.
    const std::string usbSerial = log || db ? target.port.AdapterSerial() : std::string();
    std::optional<std::uint64_t> base;
    // A load address is reported only for formats that were converted from an address-bearing
    // image.
    if (image.format != ImageFormat::kBinary) {
        base = image.base;
    }
    sink->Start(portName, {portName, device, options->baud, options->image, image.size, sha256,
                           std::string(FormatName(image.format)), base});
    // The trace wraps the system serial port and is installed in its place; it is uninstalled
    // right after RunJob, while trace still holds the object.
    std::unique_ptr<TracePort> trace;
    if (options->trace) {
        trace = std::make_unique<TracePort>(plat::SystemSerialPort());
        plat::UseSerialPort(trace.get());
    }
    if (options->waitMs && !options->quiet) {
        std::fprintf(stderr, "Waiting up to %s s for %s and its device...\n", SecondsText(*options->waitMs).c_str(),
                     portName.c_str());
    }
    RunJob(target, owner);
    plat::UseSerialPort(nullptr);
    // The success line goes to standard error, so JSON or status lines on standard output stay
    // unmixed.
    if (owner.Outcome() == DownloadOutcome::kSuccess && !options->quiet) {
        std::fprintf(stderr, "pelmora-cli: %s: %s\n", portName.c_str(),
                     SuccessText(image.size, owner.End().transferSeconds).c_str());
        std::fflush(stderr);
    }
    // A record is kept only when there is a log or a database to write to and the job reached an
    // outcome.
    if ((log || db) && owner.Outcome()) {
        RunRecords records(NewRunId(), WritersOf(log.get(), db.get()));
        ProductionRecord record = JobRecord(*options, owner.End());
        record.port = portName;
        record.device = device.empty() ? target.port.DeviceNow() : device;
        record.usbSerial = usbSerial;
        record.size = image.size;
        record.sha256 = sha256;
        records.Keep(std::move(record));
    }
    return ExitStatusOf(owner);
}
