/*
 * Checks the command-line parser by feeding argument lines through Parse into ParseOptions and
 * comparing either the options it yields or the exact one-line refusal it writes to error. Most
 * tests are tables of rows, each row giving only what differs from the defaults, and loop over
 * them with SCOPED_TRACE naming the row. Other tests pin the help text word for word, take every
 * option line the help shows and check it is accepted, require each outcome to have its own exit
 * status and JSON name listed in the help, round-trip SecondsText through --wait, and parse back
 * the arguments JobArguments builds for a port's job.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "download_outcome.h"
#include "exit_status.h"
#include "pelmora_version.h"
#include "ports/child_arguments.h"
#include "ports/port_selection.h"

namespace {

// The vector is taken by value so a braced list of literals can be passed inline; the span only
// views it, which is enough because ParseOptions runs entirely within this call.
std::optional<CliOptions> Parse(std::vector<const char*> args, std::string& error) {
    return ParseOptions(std::span<const char* const>(args.data(), args.size()), error);
}

// The options a line of arguments should give, written as the differences
// from the defaults.
struct AcceptedCase {
    std::vector<const char*> args;
    // COM1 is the default port, so a row that names no COM port expects 1 here.
    int comNumber = 1;
    // Stays empty when the port given is a COM name; a text that is not one, such as COM0, lands
    // here instead and keeps the previous comNumber untouched.
    const char* devicePath = "";
    std::uint32_t baud = 115200;
    // Rows for --list-ports, -h or -V without an image set this to "" to show that no image is
    // required for them.
    const char* image = "x.bin";
    // Unset means no --wait was given; a value is in milliseconds, so 0 (from -w0) is distinct
    // from absent.
    std::optional<std::uint32_t> waitMs = std::nullopt;
    bool json = false;
    bool quiet = false;
    bool trace = false;
    bool listPorts = false;
    bool help = false;
    bool version = false;
};

// The --wait rows show how seconds become milliseconds: 2.5 gives 2500, .25 gives 250, 7. gives
// 7000, 0.0004 rounds to 0 and 86399.9995 rounds up to exactly 86400000, which is still accepted.
// The -p rows show that the last port given sets the result: /dev/ttyACM0 then COM2 leaves
// comNumber 2 and an empty devicePath.
TEST(CliOptions, AcceptedArgumentLines) {
    const AcceptedCase cases[] = {
        {.args = {"x.bin"}},
        {.args = {"--port", "COM3", "x.bin"}, .comNumber = 3},
        {.args = {"-p", "com12", "x.bin"}, .comNumber = 12},
        {.args = {"--port=\\\\.\\COM20", "x.bin"}, .comNumber = 20},
        {.args = {"-pCOM4", "x.bin"}, .comNumber = 4},
        {.args = {"--port", "/dev/ttyUSB0", "x.bin"}, .devicePath = "/dev/ttyUSB0"},
        // Not a COM name, so a path that will not open.
        {.args = {"-p", "COM0", "x.bin"}, .devicePath = "COM0"},
        {.args = {"-p", "/dev/ttyACM0", "-p", "COM2", "x.bin"}, .comNumber = 2},
        {.args = {"--baud", "230400", "x.bin"}, .baud = 230400},
        {.args = {"-b", "9600", "x.bin"}, .baud = 9600},
        {.args = {"--baud=250000", "x.bin"}, .baud = 250000},
        // Options may follow the image; "--" lets an image start with a dash.
        {.args = {"x.bin", "-b", "9600"}, .baud = 9600},
        {.args = {"-b", "9600", "--", "-image.bin"}, .baud = 9600, .image = "-image.bin"},
        {.args = {"--wait", "30", "x.bin"}, .waitMs = 30000},
        {.args = {"-w0", "x.bin"}, .waitMs = 0},
        {.args = {"--wait=86400", "x.bin"}, .waitMs = 86400000},
        {.args = {"--wait", "2.5", "x.bin"}, .waitMs = 2500},
        {.args = {"-w", ".25", "x.bin"}, .waitMs = 250},
        {.args = {"-w", "7.", "x.bin"}, .waitMs = 7000},
        {.args = {"-w", "0.0004", "x.bin"}, .waitMs = 0},
        {.args = {"-w", "86399.9995", "x.bin"}, .waitMs = 86400000},
        {.args = {"--json", "-q", "-v", "x.bin"}, .json = true, .quiet = true, .trace = true},
        {.args = {"-qv", "x.bin"}, .quiet = true, .trace = true},
        {.args = {"--quiet", "--trace", "x.bin"}, .quiet = true, .trace = true},
        {.args = {"--list-ports"}, .image = "", .listPorts = true},
        {.args = {"-l", "--json"}, .image = "", .json = true, .listPorts = true},
        {.args = {"-h"}, .image = "", .help = true},
        {.args = {"--help", "x.bin"}, .help = true},
        {.args = {"-V"}, .image = "", .version = true},
        {.args = {"--version"}, .image = "", .version = true},
        // A unique abbreviation of a long option, as GNU programs take it.
        {.args = {"--bau", "9600", "x.bin"}, .baud = 9600},
    };
    // Joins the row's arguments with spaces so a failure names the argument line that caused it.
    for (const AcceptedCase& c : cases) {
        std::string line;
        for (const char* arg : c.args) {
            line += std::string(arg) + " ";
        }
        SCOPED_TRACE(line);
        std::string error;
        const std::optional<CliOptions> options = Parse(c.args, error);
        // ASSERT returns from the whole test, so the rows after a refused one are not checked
        // until it passes.
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->comNumber, c.comNumber);
        EXPECT_EQ(options->devicePath, c.devicePath);
        EXPECT_EQ(options->baud, c.baud);
        EXPECT_EQ(options->image, c.image);
        EXPECT_EQ(options->waitMs, c.waitMs);
        EXPECT_EQ(options->json, c.json);
        EXPECT_EQ(options->quiet, c.quiet);
        EXPECT_EQ(options->trace, c.trace);
        EXPECT_EQ(options->listPorts, c.listPorts);
        EXPECT_EQ(options->help, c.help);
        EXPECT_EQ(options->version, c.version);
    }
}

// Shared by the refusal tables; the error must match the whole text, not a prefix.
struct RefusedCase {
    std::vector<const char*> args;
    const char* error;  // the one line that says what is wrong
};

// The --wait rows show that only plain decimal text is taken: exponent, hex, nan, inf, a sign, a
// second point, a lone point and leading spaces are all refused. 86400.1 is refused while
// 86399.9995 is accepted in the other table, because the first rounds above 86400000 ms. A grouped
// short option such as -qz names the first unknown letter, -z, not the whole group.
TEST(CliOptions, RefusedArgumentLinesSayWhatIsWrong) {
    const RefusedCase cases[] = {
        {{}, "no image given"},
        {{"-q"}, "no image given"},
        {{"--baud", "fast", "x.bin"}, "invalid line speed 'fast' for --baud: give bit/s as a positive whole number"},
        {{"-b", "0", "x.bin"}, "invalid line speed '0' for -b: give bit/s as a positive whole number"},
        {{"-b", "-9600", "x.bin"}, "invalid line speed '-9600' for -b: give bit/s as a positive whole number"},
        {{"--baud=9600x", "x.bin"}, "invalid line speed '9600x' for --baud: give bit/s as a positive whole number"},
        {{"--wait", "soon", "x.bin"}, "invalid time 'soon' for --wait: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "90000", "x.bin"}, "invalid time '90000' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "86401", "x.bin"}, "invalid time '86401' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "86400.1", "x.bin"}, "invalid time '86400.1' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "nan", "x.bin"}, "invalid time 'nan' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "inf", "x.bin"}, "invalid time 'inf' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "-1", "x.bin"}, "invalid time '-1' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "1e3", "x.bin"}, "invalid time '1e3' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "0x10", "x.bin"}, "invalid time '0x10' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", "2.5.1", "x.bin"}, "invalid time '2.5.1' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", ".", "x.bin"}, "invalid time '.' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"-w", " 2", "x.bin"}, "invalid time ' 2' for -w: give seconds from 0 to 86400, such as 30 or 2.5"},
        {{"--port"}, "option '--port' needs a value"},
        {{"x.bin", "-p"}, "option '-p' needs a value"},
        {{"--port", "", "x.bin"}, "--port needs a COM name or a device path"},
        {{"--port=", "x.bin"}, "--port needs a COM name or a device path"},
        {{"--speed", "9600", "x.bin"}, "unknown option '--speed'"},
        {{"-x", "x.bin"}, "unknown option '-x'"},
        {{"-qz", "x.bin"}, "unknown option '-z'"},
        {{"--json=yes", "x.bin"}, "option '--json' takes no value"},
        {{"a.bin", "b.bin"}, "only one image can be loaded at a time ('a.bin', 'b.bin')"},
        {{"--reset=dsr", "x.bin"}, "invalid line 'dsr' for --reset: give dtr or rts"},
        {{"--reset", "DTR", "x.bin"}, "invalid line 'DTR' for --reset: give dtr or rts"},
        {{"--converted=hex:0:/tmp/x", "x.bin"}, "invalid converted image 'hex:0:/tmp/x'"},
        {{"--converted=ihex:0x10:/tmp/x", "x.bin"}, "invalid converted image 'ihex:0x10:/tmp/x'"},
    };
    // Same trace text as in the accepted table, so a wrong message names its argument line.
    for (const RefusedCase& c : cases) {
        std::string line;
        for (const char* arg : c.args) {
            line += std::string(arg) + " ";
        }
        SCOPED_TRACE(line);
        std::string error;
        // Parse returns an optional, so EXPECT_FALSE checks that nothing was produced, and error
        // is then compared to the row's exact text.
        EXPECT_FALSE(Parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

// Off unless asked: the line setup stays the one every open asks for.
TEST(CliOptions, ResetNamesTheLineToPulse) {
    // The first call dereferences the result without a check, so the line must parse; resetLine is
    // an optional that stays empty when --reset is absent.
    std::string error;
    EXPECT_FALSE(Parse({"x.bin"}, error)->resetLine);
    // Both spellings, with = and as a separate argument, must map the lower-case name to the same
    // line value.
    EXPECT_EQ(Parse({"--reset=dtr", "x.bin"}, error)->resetLine, plat::ModemLine::kDtr);
    EXPECT_EQ(Parse({"--reset", "rts", "x.bin"}, error)->resetLine, plat::ModemLine::kRts);
}

// The parent's converted copy passes to a port's job and back whole, a path with colons included.
TEST(CliOptions, ConvertedImagePassesToAJobWhole) {
    // The base uses all 64 bits, with the top bits set, and the path has a colon after its
    // directory, so the text form must keep the path whole rather than split it at a later colon.
    const ConvertedImage sent{ImageFormat::kSrecord, 0xFFFFFFFF80000000ULL, "/tmp/a:b/pelmora-image-X"};
    std::string error;
    // ConvertedText gives the text after --converted=, so this is the same form a port's job
    // receives.
    const std::string option = "--converted=" + ConvertedText(sent);
    const std::optional<CliOptions> options = Parse({option.c_str(), "x.bin"}, error);
    ASSERT_TRUE(options) << error;
    ASSERT_TRUE(options->converted);
    EXPECT_EQ(options->converted->format, sent.format);
    EXPECT_EQ(options->converted->base, sent.base);
    EXPECT_EQ(options->converted->path, sent.path);
}

// Each port's job gets the reset and the converted copy, and parses them as they were given.
TEST(CliOptions, PortJobsGetTheResetAndTheConvertedCopy) {
    std::string error;
    // Two ports make this a several-port run, which is the case in which a job is started for each
    // port.
    CliOptions options = *Parse({"--reset=rts", "-p", "COM3", "-p", "COM4", "fw.hex"}, error);
    // Stands in for the copy the parent writes after converting fw.hex; the job must get this path
    // along with the original image name.
    options.converted = ConvertedImage{ImageFormat::kIntelHex, 0x08000000, "/tmp/pelmora-image-X"};
    // Builds the argument list for the job that serves COM3.
    const std::vector<std::string> args = JobArguments(options, "COM3", std::nullopt);
    // argv holds pointers into the strings of args, so args must stay alive until Parse has
    // returned.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    // The job's own arguments must pass the same parser; a refusal here would mean JobArguments
    // writes something ParseOptions does not take.
    const std::optional<CliOptions> job = Parse(argv, error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->resetLine, plat::ModemLine::kRts);
    ASSERT_TRUE(job->converted);
    // The converted path arrives unchanged while image still names the original file, so the job
    // keeps both.
    EXPECT_EQ(job->converted->path, "/tmp/pelmora-image-X");
    EXPECT_EQ(job->image, "fw.hex");
}

// The defaults, 3000 ms settle and 3 tries, match those the help gives for --settle and --tries.
struct PortsCase {
    std::vector<const char*> args;
    std::vector<std::string> ports;
    // What SeveralPorts should say: true for two or more ports, for 'all', and for --station even
    // with one named port or none.
    bool several;
    bool station = false;
    std::uint32_t settleMs = 3000;
    const char* log = "";
    unsigned tries = 3;
};

// --settle converts like --wait: 10 gives 10000, 1.5 gives 1500 and 0.001 gives 1 ms. --log only
// records its path and does not make a single port several.
TEST(CliOptions, SeveralPortsStationAndLog) {
    const PortsCase cases[] = {
        {{"x.bin"}, {}, false},
        {{"-p", "COM3", "x.bin"}, {"COM3"}, false},
        {{"-p", "COM3", "-p", "COM4", "--port=/dev/ttyUSB7", "x.bin"}, {"COM3", "COM4", "/dev/ttyUSB7"}, true},
        {{"--port", "all", "x.bin"}, {"all"}, true},
        {{"-p", "all", "-p", "/dev/ttyS0", "x.bin"}, {"all", "/dev/ttyS0"}, true},
        {{"--station", "-p", "COM3", "x.bin"}, {"COM3"}, true, true},
        {{"--station", "--settle", "10", "x.bin"}, {}, true, true, 10000},
        {{"--station", "--settle", "3600", "x.bin"}, {}, true, true, 3600000},
        {{"--station", "--settle", "1.5", "x.bin"}, {}, true, true, 1500},
        {{"--settle=0.001", "--station", "x.bin"}, {}, true, true, 1},
        {{"--log", "run.jsonl", "-p", "COM3", "x.bin"}, {"COM3"}, false, false, 3000, "run.jsonl"},
        {{"--station", "--log=a.log", "--settle=1", "-pCOM1", "-pCOM2", "x.bin"},
         {"COM1", "COM2"},
         true,
         true,
         1000,
         "a.log"},
        {{"--station", "--tries", "1", "x.bin"}, {}, true, true, 3000, "", 1},
        {{"--tries=100", "--station", "x.bin"}, {}, true, true, 3000, "", 100},
    };
    // Builds the trace text from the row's arguments as the other tables do.
    for (const PortsCase& c : cases) {
        std::string line;
        for (const char* arg : c.args) {
            line += std::string(arg) + " ";
        }
        SCOPED_TRACE(line);
        std::string error;
        const std::optional<CliOptions> options = Parse(c.args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->ports, c.ports);
        EXPECT_EQ(SeveralPorts(*options), c.several);
        EXPECT_EQ(options->station, c.station);
        EXPECT_EQ(options->settleMs, c.settleMs);
        EXPECT_EQ(options->logPath, c.log);
        EXPECT_EQ(options->tries, c.tries);
    }
}

// --settle has a lower limit of 0.001 s, so 0 and 0.0004 are refused here, unlike --wait, where
// 0.0004 rounds to 0 and is accepted. --tries takes only whole numbers from 1 to 100, and --trace
// is refused with --station.
TEST(CliOptions, RefusedPortListsSayWhatIsWrong) {
    const RefusedCase cases[] = {
        {{"-p", "COM3", "-p", "COM3", "x.bin"}, "port 'COM3' given twice"},
        {{"--station", "--settle", "0", "x.bin"},
         "invalid time '0' for --settle: give seconds from 0.001 to 3600, such as 3 or 1.5"},
        {{"--station", "--settle", "0.0004", "x.bin"},
         "invalid time '0.0004' for --settle: give seconds from 0.001 to 3600, such as 3 or 1.5"},
        {{"--station", "--settle=soon", "x.bin"},
         "invalid time 'soon' for --settle: give seconds from 0.001 to 3600, such as 3 or 1.5"},
        {{"--station", "--settle", "3601", "x.bin"},
         "invalid time '3601' for --settle: give seconds from 0.001 to 3600, such as 3 or 1.5"},
        {{"--station", "--settle", "inf", "x.bin"},
         "invalid time 'inf' for --settle: give seconds from 0.001 to 3600, such as 3 or 1.5"},
        {{"--station", "--tries", "0", "x.bin"},
         "invalid number of tries '0' for --tries: give a whole number from 1 to 100"},
        {{"--station", "--tries", "101", "x.bin"},
         "invalid number of tries '101' for --tries: give a whole number from 1 to 100"},
        {{"--station", "--tries", "2.5", "x.bin"},
         "invalid number of tries '2.5' for --tries: give a whole number from 1 to 100"},
        {{"--log", "", "x.bin"}, "--log needs a file name"},
        {{"--db=", "x.bin"}, "--db needs a database URL"},
        {{"--station", "-v", "x.bin"}, "--trace shows one port's bytes; it cannot be used with --station"},
        {{"--station"}, "no image given"},
    };
    // No trace text here; the expected message itself names the bad argument in most rows.
    for (const RefusedCase& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

// Selectors are ports picked by rule, on Linux; Windows refuses them plainly.
TEST(CliOptions, SelectorsPickPortsOnLinuxOnly) {
    // kSelectorsWork decides the result: the same rows are accepted where selectors work and
    // refused elsewhere.
    const PortsCase accepted[] = {
        {{"-p", "usb=0403:6001", "x.bin"}, {"usb=0403:6001"}, true},
        {{"-p", "serial=A50285BI", "-p", "by-id=usb-FTDI_*", "-p", "COM3", "x.bin"},
         {"serial=A50285BI", "by-id=usb-FTDI_*", "COM3"},
         true},
    };
    for (const PortsCase& c : accepted) {
        std::string error;
        const std::optional<CliOptions> options = Parse(c.args, error);
        // Where selectors do not work, the refusal names the first port of the row, which is the
        // first selector given in each row.
        if (!kSelectorsWork) {
            EXPECT_FALSE(options);
            EXPECT_EQ(error, "port '" + c.ports[0] + "': selectors (usb=, serial=, by-id=) work on Linux only");
            continue;
        }
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->ports, c.ports);
        EXPECT_EQ(SeveralPorts(*options), c.several);
    }
    // The selector syntax errors below can only be reached where selectors are parsed, so
    // elsewhere the test ends here.
    if (!kSelectorsWork) {
        return;
    }
    // usb= needs two groups of four hex digits separated by a colon; serial= and by-id= need a
    // non-empty value; the same selector twice is refused like a duplicate named port.
    const RefusedCase refused[] = {
        {{"-p", "usb=0403", "x.bin"}, "invalid selector 'usb=0403': give usb=VID:PID in hex, as 0403:6001"},
        {{"-p", "usb=0403:60011", "x.bin"}, "invalid selector 'usb=0403:60011': give usb=VID:PID in hex, as 0403:6001"},
        {{"-p", "usb=04g3:6001", "x.bin"}, "invalid selector 'usb=04g3:6001': give usb=VID:PID in hex, as 0403:6001"},
        {{"-p", "serial=", "x.bin"}, "invalid selector 'serial=': serial= needs a value"},
        {{"-p", "by-id=", "x.bin"}, "invalid selector 'by-id=': by-id= needs a value"},
        {{"-p", "usb=0403:6001", "-p", "usb=0403:6001", "x.bin"}, "port 'usb=0403:6001' given twice"},
    };
    for (const RefusedCase& c : refused) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

// An option that means nothing without another is refused, not ignored.
TEST(CliOptions, OptionsThatNeedAnotherAreRefusedAlone) {
    // --settle and --tries need --station even when several ports, or 'all', are given without it.
    const RefusedCase cases[] = {
        {{"--settle", "5", "x.bin"}, "--settle needs --station"},
        {{"-p", "COM3", "-p", "COM4", "--settle=1", "x.bin"}, "--settle needs --station"},
        {{"--tries", "2", "x.bin"}, "--tries needs --station"},
        {{"--port", "all", "--tries=5", "x.bin"}, "--tries needs --station"},
    };
    for (const RefusedCase& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CliOptions, SecondsTextIsWhatTheTimeOptionsTake) {
    // Each pair is milliseconds and the text SecondsText should give for them: whole seconds have
    // no point, and trailing zeros are dropped, so 1010 becomes 1.01, not 1.010.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"}, {1, "0.001"}, {250, "0.25"}, {2500, "2.5"}, {30000, "30"}, {86400000, "86400"}, {1010, "1.01"}};
    for (const auto& [ms, text] : cases) {
        // Feeding the same text to -w must give back the same milliseconds, so the two conversions
        // stay inverse for these values.
        EXPECT_EQ(SecondsText(ms), text);
        std::string error;
        const std::optional<CliOptions> options = Parse({"-w", text, "x.bin"}, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->waitMs, ms);
    }
}

TEST(CliOptions, VersionComesFromTheProjectVersion) {
    // The first check ties the text to the build's version macro; the second pins the literal, so
    // a version change must update this test too.
    EXPECT_EQ(VersionText(), std::string("pelmora-cli ") + PELMORA_VERSION);
    EXPECT_EQ(VersionText(), "pelmora-cli 1.0.0.1");
}

// Every outcome has an exit status of its own, and --help lists them all.
TEST(CliExitStatus, TableHasOneLinePerOutcomeAndIsInTheHelp) {
    // Seeded with the usage status, so no outcome may share the status used for a refused argument
    // line.
    std::set<int> statuses{kExitUsage};
    std::set<std::string_view> names;
    for (const OutcomeInfo& info : OutcomeTable()) {
        EXPECT_TRUE(statuses.insert(info.exitStatus).second) << info.text << " shares its exit status";
        EXPECT_TRUE(names.insert(info.jsonName).second) << info.text << " shares its JSON name";
        // InfoOf must return the table's own entry, checked by address, not a copy with equal
        // fields.
        EXPECT_EQ(&InfoOf(info.outcome), &info);
        bool listed = false;
        // The whole table is reparsed for each outcome, and each line is read as status, JSON
        // name, then the rest as text.
        std::istringstream table(ExitStatusTable());
        for (std::string line; std::getline(table, line);) {
            std::istringstream words(line);
            // Starts at -1 so a line that does not begin with a number cannot match any outcome's
            // status.
            int status = -1;
            std::string name;
            words >> status >> name;
            std::string text;
            std::getline(words >> std::ws, text);
            // The text need only start with the outcome's text, so a line may add words after it.
            listed = listed || (status == info.exitStatus && name == info.jsonName && text.starts_with(info.text));
        }
        EXPECT_TRUE(listed) << info.text;
    }
    EXPECT_EQ(InfoOf(DownloadOutcome::kSuccess).exitStatus, 0);
    // The several-port status must also differ from every outcome and from the usage status.
    EXPECT_TRUE(statuses.insert(kExitSomeFailed).second) << "'some devices failed' shares its exit status";
    // That row has no outcome, so its JSON name column shows a dash.
    EXPECT_NE(ExitStatusTable().find("  12  -                 several ports: some devices failed"), std::string::npos);
    // The table must follow its heading directly in the help, which is how
    // HelpTextStaysWordForWord can stop at the heading.
    EXPECT_NE(UsageText().find("Exit status, with the outcome's name in JSON:\n" + ExitStatusTable()),
              std::string::npos);
    // Short forms carry their comma, as the help writes them, so a letter found inside some other
    // word does not count.
    for (const char* option : {"--port", "--baud",    "--wait",    "--list-ports", "--json", "--trace", "--quiet",
                               "--help", "--version", "--station", "--settle",     "--log",  "--tries", "-p,", "-b,",
                               "-w,",    "-l,",       "-v,",       "-q,",          "-h,",    "-V,"}) {
        EXPECT_NE(UsageText().find(option), std::string::npos) << option;
    }
}

// The help as users, scripts and the manual page (made from it) know it,
// word for word, down to the exit-status table.
TEST(CliOptions, HelpTextStaysWordForWord) {
    // The expected text stops at the exit-status heading; the table after it is checked against
    // ExitStatusTable in the exit-status test.
    const std::string expected = R"help(Usage: pelmora-cli [OPTION]... IMAGE
  or:  pelmora-cli -p PORT -p PORT... [OPTION]... IMAGE
  or:  pelmora-cli --station -p PORT... [OPTION]... IMAGE
  or:  pelmora-cli -p SELECTOR... [-p PORT]... [OPTION]... IMAGE
  or:  pelmora-cli --list-ports

Loads IMAGE into the device on a serial port: handshake, size, acknowledged
chunks of up to 4096 bytes, final confirmation. IMAGE must be a regular file
of 1 byte to 16 MiB - 1; it is checked before the port is opened.
Intel HEX, S-records and ELF are recognised by their content and sent as
objcopy -O binary makes them (from the lowest address, gaps 0xFF); a
malformed one is refused with its line number. Anything else is sent as is.

  -p, --port=PORT      COM name (COM1, com2, \\.\COM3) or device path;
                       default COM1. Repeat it to load every port given at
                       once; 'all' takes every USB serial adapter and
                       port folder link (Windows: every COM port), as
                       --list-ports marks them; usb=VID:PID,
                       serial=SERIAL and by-id=GLOB pick adapters by what
                       they are (Linux)
  -b, --baud=N         line speed in bit/s; default 115200
  -w, --wait=SECONDS   wait up to SECONDS (decimals allowed) for the port to
                       appear and the device to answer the handshake, then load
  -l, --list-ports     list the serial ports present and exit
      --json           report as JSON Lines on standard output (see the README)
  -v, --trace          timestamped hex trace of both directions on standard
                       error
  -q, --quiet          print only the final status text and errors
      --station        serve the ports until stopped: on each, wait for a
                       board, load it, then wait until it has gone
      --settle=SECONDS  with --station: a board whose port stays silent
                       this long has gone (default 3; decimals allowed)
      --tries=N        with --station: a board that fails N times in a row
                       is shown as failed, to be removed, and not tried
                       again until it has gone (default 3)
      --log=FILE       append one JSON line per finished download to FILE
      --reset=LINE     pulse LINE (dtr or rts) low after opening the port:
                       100 ms low, then 50 ms before the handshake, for
                       boards whose reset is wired to it
      --db=URL         keep each record in a database too: sqlite:PATH or
                       postgresql://HOST/DATABASE (default $PELMORA_DB)
  -h, --help           display this help and exit
  -V, --version        output version information and exit

Defaults from the environment, each used only when its option is not given:
PELMORA_PORT for --port (several ports separated by commas, or 'all') and
PELMORA_BAUD for --baud.

COM names: on Windows COMn is the device \\.\COMn. On Linux COMn is the
link named COMn in $PELMORA_PORTS (default ~/.pelmora/ports) when there is
one, else the n-th serial device present: ttyUSB, then ttyACM, each in
numeric order, then on-board UARTs (ttyS, ttyAMA) that really exist.
A COM name whose link is there but whose device has gone is not present
(exit 3): it never falls back to another device.
Any other PORT is opened as a device path. --list-ports shows the mapping.

SELECTOR is 'all', usb=VID:PID, serial=SERIAL or by-id=GLOB. 'all' takes every
USB serial adapter and port folder link (on Windows every COM port); the
others, on Linux only, read the USB device above the tty in /sys: its vendor
and product IDs (usb=0403:6001), its serial number (serial=A50285BI), its
/dev/serial/by-id name as a shell pattern (by-id='usb-FTDI_*'). None takes
an on-board UART: name those. An adapter goes by its /dev/serial/by-id name
where there is one. Selectors combine with each other and with named ports,
each device once. With --station they are looked at again every second, so
an adapter plugged in later is served.

Standard output carries the status texts, one per line (on a terminal the
transfer is shown as a progress bar instead of its percentages), or the
JSON Lines. Message texts, the port in use, causes and the trace go to
standard error. Ctrl-C, SIGTERM and SIGHUP stop the transfer ("User Stop!").
With several ports each line (or JSON object) names its port, and a summary
follows: port, device, outcome, seconds.

Exit status, with the outcome's name in JSON:
)help";
    const std::string usage = UsageText();
    // Only the prefix is compared, so a help shorter than the expected text fails here too, since
    // substr then returns the whole of it.
    EXPECT_EQ(usage.substr(0, expected.size()), expected);
}

// Every option --help shows is taken in the form it shows, long and short.
TEST(CliOptions, EveryOptionTheHelpShowsIsAccepted) {
    // Keyed by the value names the help shows after =, such as PORT or SECONDS; each value must be
    // one the parser accepts.
    const std::map<std::string, const char*> sampleValue = {
        {"PORT", "COM3"}, {"N", "3"}, {"SECONDS", "2.5"}, {"FILE", "log.jsonl"}, {"LINE", "dtr"},
        {"URL", "sqlite:records.sqlite"}};
    // What an option needs beside it to mean something.
    const std::map<std::string, const char*> needs = {{"--settle", "--station"}, {"--tries", "--station"}};
    // "  -p, --port=PORT      ..." or "      --json           ...": the short
    // letter, the long name, the value's name.
    const std::regex optionLine(R"(^  (?:-(\w), |    )(--[a-z-]+)(?:=([A-Z]+))?  )");
    std::istringstream help(UsageText());
    int shown = 0;
    // Each matching help line is tried in its long form and, when it has one, its short form.
    for (std::string line; std::getline(help, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, optionLine)) {
            continue;
        }
        ++shown;
        std::vector<std::string> forms = {m[2].str()};
        if (m[1].matched) {
            forms.push_back("-" + m[1].str());
        }
        for (const std::string& form : forms) {
            std::vector<const char*> args = {form.c_str()};
            if (m[3].matched) {
                // A new value name in the help without a sample fails here rather than being tried
                // without a value.
                ASSERT_TRUE(sampleValue.contains(m[3].str())) << line;
                args.push_back(sampleValue.at(m[3].str()));
            }
            if (needs.contains(m[2].str())) {
                args.push_back(needs.at(m[2].str()));
            }
            // An image is added to every line so an option is not refused only for lacking one.
            args.push_back("x.bin");
            std::string error;
            EXPECT_TRUE(Parse(args, error).has_value()) << form << ": " << error;
        }
    }
    // The help shows fifteen option lines; the lower bound catches a regex that no longer matches
    // them.
    EXPECT_GE(shown, 12) << "the help's option lines were not all found";
}

}  // namespace
