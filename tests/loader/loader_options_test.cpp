// The virtual device's command line: what it accepts, what it refuses and
// why, and the names and files of several devices.
#include "loader_options.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device_setup.h"

using namespace std::chrono_literals;

namespace {

// Adapts a vector to the span the parser takes. The vector holds options only, with no program
// name before them. On refusal the result is empty and error holds the reason.
std::optional<LoaderOptions> Parse(const std::vector<const char*>& args, std::string& error) {
    return ParseLoaderOptions(std::span<const char* const>(args.data(), args.size()), error);
}

// Shows the '=' form (--devices=4), a fractional --replug (0.25 giving 250 ms), --replug-mode and
// the short -V all parsed in one call.
TEST(LoaderOptions, DevicesReplugAndVersion) {
    std::string error;
    const std::optional<LoaderOptions> options =
        Parse({"--com", "3", "--devices=4", "--replug", "0.25", "--replug-mode", "unplug", "-V"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->comNumber, 3);
    EXPECT_EQ(options->devices, 4);
    EXPECT_EQ(options->device.replug, 250ms);
    EXPECT_EQ(options->device.replugMode, ReplugMode::Unplug);
    EXPECT_TRUE(options->version);

    // With no options: one device, no replug, and the 'answer' replug mode.
    const std::optional<LoaderOptions> plain = Parse({}, error);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->devices, 1);
    EXPECT_FALSE(plain->device.replug.has_value());
    EXPECT_EQ(plain->device.replugMode, ReplugMode::Answer);
}

// --replug accepts 0 to 3600 seconds with at most three decimals. Each refused text must give the
// "--replug takes seconds" message.
TEST(LoaderOptions, ReplugSecondsTakeUpToThreeDecimals) {
    struct Case {
        const char* text;
        std::optional<std::chrono::milliseconds> expected;
    };
    // Limits traced: "3600" is the top and is taken, while "3600.001" is just past it. "1.2345"
    // has four decimals. ".5" and "1." lack digits on one side of the point. A sign, a unit or an
    // empty text are refused.
    const Case cases[] = {{"2", 2000ms},   {"0", 0ms},       {"0.5", 500ms}, {"1.25", 1250ms},
                          {"3600", 3600s}, {"3600.001", {}}, {"1.2345", {}}, {"-1", {}},
                          {".5", {}},      {"1.", {}},       {"1.5s", {}},   {"", {}}};
    for (const Case& c : cases) {
        std::string error;
        const std::optional<LoaderOptions> options = Parse({"--replug", c.text}, error);
        if (c.expected) {
            ASSERT_TRUE(options.has_value()) << c.text << ": " << error;
            EXPECT_EQ(options->device.replug, c.expected) << c.text;
        } else {
            EXPECT_FALSE(options.has_value()) << c.text;
            EXPECT_NE(error.find("--replug takes seconds"), std::string::npos) << c.text << ": " << error;
        }
    }
}

// Each case pairs refused arguments with a fragment the error must contain. The fragment is
// matched, not the whole message, so wording around it may vary.
TEST(LoaderOptions, RefusesWhatCannotWorkAndSaysWhy) {
    struct Case {
        std::vector<const char*> args;
        const char* because;
    };
    // With --com 254 and three devices the numbers would reach COM256, past COM255. The accepted
    // case below, 253 with three devices, ends exactly at COM255.
    const std::vector<Case> cases = {
        {{"--devices", "2"}, "--devices needs --com"},
        {{"--devices", "0", "--com", "1"}, "--devices takes a number from 1 to 64"},
        {{"--devices", "65", "--com", "1"}, "--devices takes a number from 1 to 64"},
        {{"--devices", "3", "--com", "254"}, "goes past COM255"},
        {{"--devices", "2", "--com", "3", "--link", "/tmp/x"}, "--link names one device"},
        {{"--replug", "1", "--once"}, "--replug cannot be combined with --once"},
        {{"--replug-mode", "unplug"}, "--replug-mode needs --replug"},
        {{"--replug", "1", "--replug-mode", "reboot"}, "--replug-mode takes 'answer' or 'unplug'"},
        {{"--version=1"}, "--version takes no value"},
        {{"--for", "COM3", "--bad-crc"}, "--for COM3: not a device of this loader (no --com given)"},
        {{"--com", "3", "--devices", "2", "--for", "COM5"}, "--for COM5: not a device of this loader (COM3 to COM4)"},
        {{"--com", "3", "--devices", "2", "--for", "2"}, "not a device of this loader"},
        {{"--com", "3", "--devices", "2", "--for", "x"}, "--for takes a COM name or number, not 'x'"},
        {{"--com", "3", "--devices", "2", "--for", "COM4", "--bad-crc", "--for", "4"}, "--for COM4 is given twice"},
        {{"--com", "3", "--devices", "2", "--for", "COM4", "--once"},
         "--once cannot follow --for COM4: the options after it are that device's own"},
        {{"--com", "3", "--devices", "2", "--for", "COM4", "--out", "x"}, "--out cannot follow --for COM4"},
        {{"--com", "3", "--devices", "2", "--once", "--for", "COM4", "--replug", "1"},
         "COM4: --replug cannot be combined with --once"},
        {{"--com", "3", "--devices", "2", "--for", "COM3", "--no-answer", "--wrong-answer"},
         "COM3: --no-answer cannot be combined"},
    };
    // A refusal must both return no options and explain itself with the expected fragment.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error).has_value()) << c.because;
        EXPECT_NE(error.find(c.because), std::string::npos) << "got: " << error;
    }
    std::string error;
    // COM253, COM254 and COM255 fill the range exactly, so this is accepted.
    EXPECT_TRUE(Parse({"--devices", "3", "--com", "253"}, error).has_value()) << error;
}

// Device i of --com 3 is named COM(3+i). Its file is the --out path with "-COMN" inserted before
// the extension.
TEST(DeviceSetup, SeveralDevicesEachHaveTheirComNameAndFile) {
    std::string error;
    const std::optional<LoaderOptions> options =
        Parse({"--com", "3", "--devices", "3", "--out", "/tmp/images/received.bin"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    const char* const expected[][2] = {{"COM3", "/tmp/images/received-COM3.bin"},
                                       {"COM4", "/tmp/images/received-COM4.bin"},
                                       {"COM5", "/tmp/images/received-COM5.bin"}};
    for (int i = 0; i < 3; ++i) {
        // SetupOfDevice is called with the device's index from 0, not with its COM number.
        const DeviceSetup setup = SetupOfDevice(*options, i);
        EXPECT_EQ(setup.name, expected[i][0]);
        EXPECT_EQ(setup.comNumber, 3 + i);
        EXPECT_EQ(setup.outPath, expected[i][1]);
        // Several devices never get links, matching the refusal of --link with more than one
        // device.
        EXPECT_TRUE(setup.links.empty());
    }

    // With no extension the suffix goes at the end: --com 7 makes index 1 COM8, so "image" becomes
    // "image-COM8".
    const std::optional<LoaderOptions> noExtension = Parse({"--com", "7", "--devices", "2", "--out", "image"}, error);
    ASSERT_TRUE(noExtension.has_value()) << error;
    EXPECT_EQ(SetupOfDevice(*noExtension, 1).outPath, "image-COM8");
}

// A single device keeps --out exactly as given, with no -COMN suffix, and keeps its --link paths.
TEST(DeviceSetup, ASingleDeviceKeepsTheFileAndLinksAsGiven) {
    std::string error;
    const std::optional<LoaderOptions> named = Parse({"--com", "5", "--out", "x.bin", "--link", "/tmp/a"}, error);
    ASSERT_TRUE(named.has_value()) << error;
    const DeviceSetup setup = SetupOfDevice(*named, 0);
    EXPECT_EQ(setup.name, "COM5");
    EXPECT_EQ(setup.outPath, "x.bin");
    EXPECT_EQ(setup.links, std::vector<std::string>{"/tmp/a"});

    // Without --com the device has an empty name and no COM number, and writes the default
    // received.bin.
    const std::optional<LoaderOptions> unnamed = Parse({}, error);
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(SetupOfDevice(*unnamed, 0).name, "");
    EXPECT_FALSE(SetupOfDevice(*unnamed, 0).comNumber.has_value());
    EXPECT_EQ(SetupOfDevice(*unnamed, 0).outPath, "received.bin");
}

// Options before the first --for are everyone's. Each --for block overrides only what it names,
// and a later --for starts a fresh block.
TEST(DeviceSetup, ADeviceGivenItsOwnOptionsKeepsTheRestOfEveryonesOptions) {
    std::string error;
    // COM4 replaces the baud and adds --bad-crc but keeps --ack-ex 2. "--for 5" picks COM5 by
    // number alone.
    const std::optional<LoaderOptions> options =
        Parse({"--com", "3", "--devices", "3", "--baud", "115200", "--ack-ex", "2", "--for", "COM4", "--bad-crc",
               "--baud", "9600", "--for", "5", "--replug", "2", "--replug-mode", "unplug"},
              error);
    ASSERT_TRUE(options.has_value()) << error;

    // COM3 has no --for block, so it gets exactly the options given before the first --for.
    const DeviceOptions com3 = SetupOfDevice(*options, 0).options;
    EXPECT_EQ(com3.baud, 115200U);
    EXPECT_EQ(com3.protocol.ackEx, 2U);
    EXPECT_FALSE(com3.protocol.badCrc);
    EXPECT_FALSE(com3.replug.has_value());

    const DeviceOptions com4 = SetupOfDevice(*options, 1).options;
    EXPECT_EQ(com4.baud, 9600U);
    EXPECT_EQ(com4.protocol.ackEx, 2U);
    EXPECT_TRUE(com4.protocol.badCrc);

    // COM5 keeps the shared baud but gets its own replug settings; its file name follows from the
    // default --out.
    const DeviceSetup com5 = SetupOfDevice(*options, 2);
    EXPECT_EQ(com5.options.baud, 115200U);
    EXPECT_FALSE(com5.options.protocol.badCrc);
    EXPECT_EQ(com5.options.replug, 2s);
    EXPECT_EQ(com5.options.replugMode, ReplugMode::Unplug);
    EXPECT_EQ(com5.outPath, "received-COM5.bin");
}

// The help as users and the manual page (made from it) know it, word for word.
TEST(LoaderOptions, HelpTextStaysWordForWord) {
    // The whole help is compared as one string, so any change in wording, spacing or line breaks
    // fails here.
    EXPECT_EQ(LoaderUsage(), R"help(Usage: pelmora-loader [OPTIONS]
A device's loader on a pseudo-terminal, for trying the host programs without
hardware. Prints the device path as the first line of standard output (one
line per device with --devices); everything else goes to standard error.

Options:
  --com N               also publish the device as COMN: a symbolic link in the
                        port folder ($PELMORA_PORTS, or ~/.pelmora/ports)
  --devices N           serve N independent devices (1 to 64), published as COMN
                        upwards from the number --com gives, which they need;
                        each has its own pseudo-terminal, line, faults and file
  --link PATH           also make a symbolic link to the device at PATH
                        (repeatable; not with several devices)
  --out FILE            where the received image goes (default received.bin);
                        of several devices, COMN writes FILE with -COMN before
                        its extension (received-COM3.bin, received-COM4.bin, ...)
  --baud N              emulate a line of N bit/s, 10 bits a byte, both ways
                        (0, the default: bytes cross at once; at most 4000000)
  --flash-delay MS      wait MS after each chunk before acknowledging it
  --final-delay MS      wait MS after the last acknowledgement before confirming
  --reply-command HEX   command field of the replies (default 0000)
  --once                exit after one complete download with status 0 (after
                        one on every device); exit with status 1 when a host
                        leaves before its download is complete
  --replug SECONDS      after each complete download the application runs: the
                        device answers nothing for SECONDS (a decimal, 0 to
                        3600), then is a fresh device again, as if the next
                        board had been plugged in; not with --once
  --replug-mode MODE    what the port does in that pause: 'answer' (the default)
                        keeps it open and silent from the confirmation on;
                        'unplug' takes it away once the host has the
                        confirmation (the COM link and any --link removed, the
                        pseudo-terminal closed) and brings a new one back
  --trace               hex trace of both directions on standard error
  --for COMN OPTION...  the options that follow, up to the next --for, are
                        COMN's own (one of --devices), over those given before
                        the first --for: --baud, the delays, --reply-command,
                        --replug, --replug-mode, --trace and the faults
  -h, --help            this text, then exit
  -V, --version         the version, then exit

Faults (each device shows them on its own):
  --no-answer           never answer the handshake
  --wrong-answer        answer every handshake byte with 'E' 'X'
  --late-answer MS      answer the handshake MS after each 'Z'
  --bad-crc             every framed reply carries a wrong CRC
  --ack-ex N            answer the first N good chunk sends with 'E' 'X'
  --silent-chunks N     ignore the first N good chunk sends (counted before --ack-ex)
  --no-final            never send the final confirmation
  --disconnect-after N  close the device (both ends) after N bytes from the host,
                        like an unplugged adapter; that device then stops
With --replug, --ack-ex and --silent-chunks count again on every fresh device.
For example, four boards of which COM5 never confirms a download:
  pelmora-loader --com 3 --devices 4 --baud 115200 --for COM5 --no-final

Options take their value as the next argument or after '=' (--com=3).

Exit status: with --once, 0 after a complete download on every device and 1
when one stops without one. Otherwise 0 when stopped by SIGINT, SIGTERM or
SIGHUP, or when every device has gone by --disconnect-after, and 1 when a
pseudo-terminal fails. 2 for bad arguments or when a device cannot be set up.
)help");
}

// Every option --help shows is taken with a value of the kind it names; the
// device's own options, and only they, may follow --for.
TEST(LoaderOptions, EveryOptionTheHelpShowsIsTakenWhereItBelongs) {
    // One sample value for each placeholder word the help uses after an option name. A placeholder
    // missing here fails the assertion below.
    const std::map<std::string, const char*> sampleValue = {{"N", "1"},         {"MS", "5"},        {"HEX", "00B2"},
                                                            {"SECONDS", "1.5"}, {"MODE", "answer"}, {"PATH", "/tmp/x"},
                                                            {"FILE", "out.bin"}};
    // The options allowed after --for, checked against the parser in both directions below.
    const std::set<std::string> deviceOwn = {"--baud",          "--flash-delay", "--final-delay",     "--reply-command",
                                             "--replug",        "--replug-mode", "--trace",           "--no-answer",
                                             "--wrong-answer",  "--late-answer", "--bad-crc",         "--ack-ex",
                                             "--silent-chunks", "--no-final",    "--disconnect-after"};
    // "  --com N               ..." or "  -h, --help            ...": the
    // short form, the long name, the value's name.
    const std::regex optionLine(R"(^  (?:(-\w), )?(--[a-z-]+)(?: ([A-Z]+))?  )");
    // Each help line is read in turn; continuation lines, headings and the example do not match
    // the option pattern.
    std::istringstream help(LoaderUsage());
    std::set<std::string> shown;
    for (std::string line; std::getline(help, line);) {
        std::smatch m;
        // --for is skipped: it is checked by the cases in RefusesWhatCannotWorkAndSaysWhy.
        if (!std::regex_search(line, m, optionLine) || m[2] == "--for") {
            continue;
        }
        const std::string name = m[2];
        shown.insert(name);
        std::vector<std::string> forms = {name};
        // A short form such as -h is tried on its own as well as the long name.
        if (m[1].matched) {
            forms.push_back(m[1]);
        }
        for (const std::string& form : forms) {
            // --com 3 comes first so that options needing a COM number, such as --devices, can be
            // taken alone.
            std::vector<const char*> alone = {"--com", "3", form.c_str()};
            if (m[3].matched) {
                ASSERT_TRUE(sampleValue.contains(m[3].str())) << line;
                alone.push_back(sampleValue.at(m[3].str()));
            }
            std::string error;
            EXPECT_TRUE(Parse(alone, error).has_value()) << form << ": " << error;

            // The same option is placed after --for COM4 in a two-device loader. alone.begin() + 2
            // skips its leading "--com 3".
            std::vector<const char*> own = {"--com", "3", "--devices", "2", "--for", "COM4"};
            own.insert(own.end(), alone.begin() + 2, alone.end());
            const bool taken = Parse(own, error).has_value();
            // Taken after --for exactly when it is a device's own option. Any other option must be
            // refused with "<form> cannot follow --for COM4".
            EXPECT_EQ(taken, deviceOwn.contains(name)) << form << " after --for: " << error;
            if (!taken) {
                EXPECT_NE(error.find(form + " cannot follow --for COM4"), std::string::npos) << error;
            }
        }
    }
    // The reverse check: every device option must also appear in --help, or it is missing from the
    // help text.
    for (const std::string& name : deviceOwn) {
        EXPECT_TRUE(shown.contains(name)) << name << " is not in --help";
    }
}

// A flag refuses a value after '='; an option that needs a value says so.
TEST(LoaderOptions, FlagsTakeNoValueAndValuesAreNeeded) {
    // Each flag given "=1" is refused with exactly "<flag> takes no value".
    for (const char* flag :
         {"--once", "--trace", "--help", "--version", "--no-answer", "--wrong-answer", "--bad-crc", "--no-final"}) {
        std::string error;
        const std::string given = std::string(flag) + "=1";
        EXPECT_FALSE(Parse({given.c_str()}, error).has_value()) << flag;
        EXPECT_EQ(error, std::string(flag) + " takes no value");
    }
    // Each option that takes a value, given as the last argument with nothing after it, is refused
    // with exactly "<option> needs a value".
    for (const char* valued :
         {"--com", "--devices", "--link", "--out", "--baud", "--flash-delay", "--final-delay", "--reply-command",
          "--replug", "--replug-mode", "--for", "--late-answer", "--ack-ex", "--silent-chunks", "--disconnect-after"}) {
        std::string error;
        EXPECT_FALSE(Parse({valued}, error).has_value()) << valued;
        EXPECT_EQ(error, std::string(valued) + " needs a value");
    }
    std::string error;
    // An unknown long option is named without its "=value". "-h=1" is named whole, since the split
    // at '=' is shown only for long options.
    EXPECT_FALSE(Parse({"--bogus=1"}, error).has_value());
    EXPECT_EQ(error, "unknown option '--bogus'");
    EXPECT_FALSE(Parse({"-h=1"}, error).has_value());
    EXPECT_EQ(error, "unknown option '-h=1'");
}

}  // namespace
