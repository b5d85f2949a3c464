// The command line's own formats: SHA-256, JSON strings, port lines, the
// progress bar and what a terminal is shown, and the README's copy of the
// exit-status table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exit_status.h"
#include "job/job_record.h"
#include "job/sha256.h"
#include "os/append_file.h"
#include "pelmora_version.h"
#include "report/cause_text.h"
#include "report/json_fields.h"
#include "report/json_line.h"
#include "report/port_text.h"
#include "report/job_sink.h"
#include "report/production_log.h"
#include "report/run_id.h"
#include "report/run_records.h"
#include "report/summary_table.h"
#include "report/terminal_sink.h"

namespace {

// Feeds the text to Sha256 in `pieces` parts of size/pieces + 1 bytes each, so several Update
// calls build one digest. For example, 1,000,000 bytes in 7 pieces gives a step of 142858: six
// full parts and a last one of 142852 bytes.
std::string Sha256Of(const std::string& text, std::size_t pieces = 1) {
    Sha256 hash;
    // The + 1 keeps the step above zero when the text is shorter than `pieces`; a step of 0 would
    // never advance the loop.
    const std::size_t step = text.size() / pieces + 1;
    for (std::size_t at = 0; at < text.size(); at += step) {
        const std::string part = text.substr(at, step);
        hash.Update(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
    }
    return hash.HexDigest();
}

// The FIPS 180-2 examples, plus lengths either side of a block's padding limit.
TEST(CliSha256, KnownDigests) {
    // With empty text the loop never runs, so the digest is taken without any Update call.
    EXPECT_EQ(Sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Seven uneven parts make 64-byte block boundaries fall inside Update calls rather than
    // between them, so buffering across calls is exercised.
    EXPECT_EQ(Sha256Of(std::string(1000000, 'a'), 7),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 55 bytes plus the 0x80 padding byte and the 8-byte length fill exactly one 64-byte block; 64
    // bytes forces the padding into a second block.
    EXPECT_EQ(Sha256Of(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(Sha256Of(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// Whatever a name or text holds, the line stays one valid JSON object.
TEST(CliJson, StringsSurviveAParser) {
    // The NUL text is built with an explicit length of 8, since a plain literal would stop at the
    // NUL; the last text mixes a stray 0xff with a sequence cut short.
    const std::vector<std::string> texts = {
        "plain",    "quote \" and backslash \\", "tab\tnew\nline\r", std::string("nul\0byte", 8), "\x01\x1f\x7f",
        "图像.bin", "bad \xff utf-8 \xe5\x9b",
    };
    for (const std::string& text : texts) {
        // A number field rides along so each line also shows that a string value cannot break the
        // fields after it.
        const std::string line = JsonLine().Add("text", text).Add("n", std::uint64_t{16777215}).Text();
        // Control characters must come out escaped; a raw newline would split the record into two
        // lines.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const nlohmann::json parsed = nlohmann::json::parse(line);
        // Only the last text holds 0xff. Its 0xff and the two bytes of the cut-short sequence each
        // become U+FFFD, which the parser returns as the UTF-8 bytes ef bf bd.
        if (text.find('\xff') == std::string::npos) {
            EXPECT_EQ(parsed["text"], text);
        } else {
            EXPECT_EQ(parsed["text"], "bad \xef\xbf\xbd utf-8 \xef\xbf\xbd\xef\xbf\xbd");
        }
        EXPECT_EQ(parsed["n"], 16777215);
    }
}

// One JsonString case: a label for SCOPED_TRACE, the input bytes and the exact quoted output.
struct Utf8Case {
    const char* name;
    std::string text;
    std::string json;  // as JsonString writes it
};

// Only well-formed UTF-8 goes through; every byte of anything else becomes
// U+FFFD, so a path of any bytes still gives a line every JSON reader takes.
TEST(CliJson, OnlyWellFormedUtf8GoesThrough) {
    // JsonString writes U+FFFD as the six-character escape, not as raw UTF-8, so the output stays
    // ASCII wherever input was bad.
    const std::string bad = "\\ufffd";
    // Each byte of a malformed sequence is replaced on its own. The overlong three-byte form gives
    // three escapes, and a lone continuation byte gives one while the following 'z' passes
    // through.
    const Utf8Case cases[] = {
        {"TwoThreeAndFourBytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"LargestCodePoints", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},
        {"OverlongSlashC0", "a\xc0\xaf", "\"a" + bad + bad + "\""},
        {"OverlongC1", "\xc1\xbf", "\"" + bad + bad + "\""},
        {"OverlongThreeBytes", "\xe0\x80\xaf", "\"" + bad + bad + bad + "\""},
        {"OverlongFourBytes", "\xf0\x80\x80\xaf", "\"" + bad + bad + bad + bad + "\""},
        {"Surrogate", "\xed\xa0\x80", "\"" + bad + bad + bad + "\""},
        {"BeyondU10FFFF", "\xf4\x90\x80\x80", "\"" + bad + bad + bad + bad + "\""},
        {"LeadF5", "\xf5\x80", "\"" + bad + bad + "\""},
        {"LoneContinuation", "\x80z", "\"" + bad + "z\""},
        {"CutShortAtTheEnd", "x\xe2\x82", "\"x" + bad + bad + "\""},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected strings show that JsonString includes the surrounding quotes.
        EXPECT_EQ(JsonString(c.text), c.json);
        const std::string line = JsonLine().Add("image", c.text).Text();
        // accept parses the whole line without throwing, so every case must also yield a complete
        // object.
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
}

TEST(CliPortText, IdentityAndListLineSayWhatTheSystemKnows) {
    // The third string is what appears as about=; the braced block holds the by-id name, the two
    // ids joined as usb=, manufacturer, product and serial, in the order the expected lines show
    // them.
    plat::ComPortInfo ftdi{
        "COM1",
        "/dev/ttyUSB0",
        "USB serial adapter (FT232R USB UART)",
        {"usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0", "0403", "6001", "FTDI", "FT232R USB UART", "A10K3XYZ"}};
    // With USB data present, the identity names product and serial instead of the about text.
    EXPECT_EQ(PortIdentity(ftdi), "COM1 is /dev/ttyUSB0 (FT232R USB UART, serial A10K3XYZ)");
    // Values with spaces are quoted and single words are not, as manufacturer=FTDI against
    // product="..." shows.
    EXPECT_EQ(PortListLine(ftdi),
              "COM1 /dev/ttyUSB0 by-id=usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0 usb=0403:6001 "
              "manufacturer=FTDI product=\"FT232R USB UART\" serial=A10K3XYZ "
              "about=\"USB serial adapter (FT232R USB UART)\"");
    const nlohmann::json json = nlohmann::json::parse(PortJsonLine(ftdi));
    EXPECT_EQ(json["event"], "port");
    EXPECT_EQ(json["usb"], "0403:6001");
    EXPECT_EQ(json["serial"], "A10K3XYZ");

    // An empty USB block drops every USB key from the list line, and the identity falls back to
    // the about text.
    const plat::ComPortInfo uart{"COM2", "/dev/ttyS0", "on-board serial port", {}};
    EXPECT_EQ(PortIdentity(uart), "COM2 is /dev/ttyS0 (on-board serial port)");
    EXPECT_EQ(PortListLine(uart), "COM2 /dev/ttyS0 about=\"on-board serial port\"");
}

// --list-ports marks the ports that '--port all' takes, in both forms.
TEST(CliPortText, ListLineMarksWhatAllTakes) {
    const plat::ComPortInfo link{"COM3", "/dev/pts/4", "linked in /tmp/ports", {}};
    // The text form adds all=yes only when true; the JSON form always carries "all" as a boolean.
    EXPECT_EQ(PortListLine(link, true), "COM3 /dev/pts/4 about=\"linked in /tmp/ports\" all=yes");
    EXPECT_EQ(PortListLine(link, false), "COM3 /dev/pts/4 about=\"linked in /tmp/ports\"");
    EXPECT_EQ(nlohmann::json::parse(PortJsonLine(link, true))["all"], true);
    EXPECT_EQ(nlohmann::json::parse(PortJsonLine(link, false))["all"], false);
}

// The README shows the table as the program prints it.
TEST(CliExitStatus, ReadmeShowsTheSameTable) {
    // PELMORA_README is a path macro supplied by the build; the ASSERT stops before searching an
    // empty text if the file cannot be opened.
    std::ifstream readme(PELMORA_README);
    ASSERT_TRUE(readme) << PELMORA_README;
    std::stringstream text;
    text << readme.rdbuf();
    // This is a plain substring match, so any change to ExitStatusTable's spacing or wording must
    // be copied into the README as well.
    EXPECT_NE(text.str().find(ExitStatusTable()), std::string::npos) << "README.md should hold, verbatim:\n"
                                                                     << ExitStatusTable();
}

// A child's event read back, and written again with its port after "event".
TEST(CliJsonFields, ReadsWhatJsonLineWritesAndAddsThePort) {
    // A string with quotes, control bytes and non-ASCII text, plus an unsigned, a double and a
    // negative int, cover every kind of value JsonLine adds here.
    const std::string line = JsonLine()
                                 .Add("event", "status")
                                 .Add("text", "quote \" tab\t \x01 图像")
                                 .Add("bytes", std::uint64_t{4096})
                                 .Add("seconds", 1.5)
                                 .Add("exit", -1)
                                 .Text();
    // Parse gives an empty optional for anything but one flat object, so the ASSERT guards every
    // dereference below.
    const std::optional<JsonFields> fields = JsonFields::Parse(line);
    ASSERT_TRUE(fields) << line;
    EXPECT_EQ(fields->Text("text"), "quote \" tab\t \x01 图像");
    // Number returns a double for every numeric field, integers and negatives included.
    EXPECT_EQ(fields->Number("bytes"), 4096.0);
    EXPECT_EQ(fields->Number("seconds"), 1.5);
    EXPECT_EQ(fields->Number("exit"), -1.0);
    EXPECT_FALSE(fields->Has("port"));

    // Comparing parsed objects checks the content; the find at position 0 below checks the
    // placement of "port" straight after "event".
    const nlohmann::json tagged = nlohmann::json::parse(fields->WithString("port", "COM3"));
    nlohmann::json expected = nlohmann::json::parse(line);
    expected["port"] = "COM3";
    EXPECT_EQ(tagged, expected);
    EXPECT_EQ(fields->WithString("port", "COM3").find(R"({"event":"status","port":"COM3",)"), 0U);
    // A start event names its port already; it is not named twice.
    const std::string start = JsonLine().Add("event", "start").Add("port", "COM9").Text();
    // When the key is already present with that value, WithString returns the line unchanged, byte
    // for byte.
    EXPECT_EQ(JsonFields::Parse(start)->WithString("port", "COM9"), start);
}

TEST(CliJsonFields, RefusesWhatIsNotOneFlatObject) {
    // Refused in turn: empty, plain text, unclosed brace, missing value, trailing text,
    // unterminated string, nested object, array and unquoted key.
    for (const char* line : {"", "connecting...", "{", R"({"a":1)", R"({"a":})", R"({"a":"x"} trailing)",
                             R"({"a":"unterminated})", R"({"a":{"nested":1}})", R"({"a":[1]})", R"({a:1})"}) {
        EXPECT_FALSE(JsonFields::Parse(line)) << line;
    }
    // An empty object and whitespace around every token are both accepted.
    EXPECT_TRUE(JsonFields::Parse("{}"));
    EXPECT_TRUE(JsonFields::Parse(R"( { "a" : "b" , "n" : 2 } )"));
}

TEST(CliProductionLog, RecordIsOneLineWithEveryField) {
    ProductionRecord record;
    record.runId = "0123456789abcdef0123456789abcdef";
    record.sequence = 7;
    record.host = "station-1";
    record.version = "1.0.0.1";
    record.port = "COM3";
    record.device = "/dev/ttyUSB0";
    record.usbSerial = "A10K3XYZ";
    record.image = "/srv/fw \"1\".bin";
    record.size = 262144;
    record.sha256 = std::string(64, 'a');
    record.baud = 230400;
    record.outcome = "receive_timeout";
    record.exit = 10;
    record.reason = "no reply to chunk 3 within 100 s";
    record.bytes = 8192;
    record.attempt = 2;
    // Written rounded to three decimals: 12.3456 appears as 12.346.
    record.seconds = 12.3456;
    record.jobSeconds = 12.25;
    record.transferSeconds = 11.5;
    // 2026-12-13 03:04:05.678 UTC, and 12.25 s before
    record.ended = std::chrono::system_clock::time_point{std::chrono::milliseconds(1797131045678)};
    // 12250 ms before the end gives a start of 03:03:53.428.
    record.started = record.ended - std::chrono::milliseconds(12250);
    const std::string line = LogLine(record);
    // The record ends in exactly one newline, and that newline is its last character.
    ASSERT_TRUE(line.ends_with("\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // Both sides become nlohmann objects, which compare by key and value, so the key order of
    // LogLine is not checked.
    EXPECT_EQ(nlohmann::json::parse(line), nlohmann::json::parse(R"({"time":"2026-12-13T03:04:05.678Z",
        "host":"station-1","port":"COM3","device":"/dev/ttyUSB0","usb_serial":"A10K3XYZ","image":"/srv/fw \"1\".bin",
        "size":262144,"sha256":")" + std::string(64, 'a') +
                                                                     R"(","outcome":"receive_timeout","exit":10,"seconds":12.346,
        "run_id":"0123456789abcdef0123456789abcdef","seq":7,"version":"1.0.0.1","baud":230400,
        "reason":"no reply to chunk 3 within 100 s","bytes":8192,"attempt":2,"job_seconds":12.25,
        "transfer_seconds":11.5,"started":"2026-12-13T03:03:53.428Z"})"));
}

// A writer that keeps what it is given, or refuses everything.
class KeptRecords final : public RecordWriter {
public:
    // `keeps` only decides what Write returns; the record is stored either way, so a refusing
    // writer still shows what it was given.
    explicit KeptRecords(bool keeps) : keeps_(keeps) {}
    bool Write(const ProductionRecord& record) override {
        records.push_back(record);
        return keeps_;
    }
    // Public so assertions can read exactly what the RunRecords handed over.
    std::vector<ProductionRecord> records;

private:
    bool keeps_;
};

// Every record of a run gets its id, host and version and the next number,
// and goes to every writer; it is kept only when every writer kept it.
TEST(CliRunRecords, NumbersEachRecordAndWritesItEverywhere) {
    KeptRecords first(true);
    KeptRecords second(true);
    // The run id is given explicitly, so each record written here must carry that exact string.
    RunRecords records("00112233445566778899aabbccddeeff", {&first, &second});
    ProductionRecord record;
    record.port = "COM3";
    EXPECT_TRUE(records.Keep(record));
    record.port = "COM4";
    EXPECT_TRUE(records.Keep(record));
    for (const KeptRecords* writer : {&first, &second}) {
        ASSERT_EQ(writer->records.size(), 2U);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(writer->records[i].runId, "00112233445566778899aabbccddeeff");
            // Numbering starts at 1 and goes up by one for each Keep.
            EXPECT_EQ(writer->records[i].sequence, i + 1);
            EXPECT_EQ(writer->records[i].version, PELMORA_VERSION);
            // RunRecords fills in the host itself; the record handed to Keep left it empty.
            EXPECT_FALSE(writer->records[i].host.empty());
        }
        EXPECT_EQ(writer->records[1].port, "COM4");
    }

    KeptRecords refusing(false);
    // `first` already holds the two records from the run above, so this one becomes its third.
    RunRecords failing(NewRunId(), {&first, &refusing});
    // One refusal makes Keep return false, yet the record was still offered to every writer.
    EXPECT_FALSE(failing.Keep(record));
    EXPECT_EQ(first.records.size(), 3U) << "the other writer still got it";
    // With no writers, Keep returns true.
    EXPECT_TRUE(RunRecords(NewRunId(), {}).Keep(record)) << "nothing to keep is no failure";
}

TEST(CliRunRecords, RunIdsAre128RandomBits) {
    // 32 lowercase hex digits make up the 128 bits; two calls in a row must differ.
    const std::string id = NewRunId();
    EXPECT_EQ(id.size(), 32U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(NewRunId(), id);
}

// The record names the image by its absolute path and has the job's times.
TEST(CliJobRecord, TakesTheImagesAbsolutePathAndTheJobsTimes) {
    CliOptions options;
    // The ".." is resolved away: with the current directory as base, "images/../fw.bin" must come
    // out as <cwd>/fw.bin.
    options.image = "images/../fw.bin";
    options.baud = 57600;
    JobEnd end;
    end.outcome = DownloadOutcome::kReceiveFailed;
    end.bytes = 4096;
    end.seconds = 3.5;
    end.jobSeconds = 3.25;
    end.transferSeconds = 2.0;
    end.started = std::chrono::system_clock::time_point{std::chrono::milliseconds(1797131045678)};
    const ProductionRecord record = JobRecord(options, end);
    EXPECT_EQ(record.image, (std::filesystem::current_path() / "fw.bin").string());
    EXPECT_EQ(record.baud, 57600U);
    // Outcome name and exit status are taken from the outcome table through InfoOf, not set on
    // JobEnd.
    EXPECT_EQ(record.outcome, InfoOf(DownloadOutcome::kReceiveFailed).jsonName);
    EXPECT_EQ(record.exit, InfoOf(DownloadOutcome::kReceiveFailed).exitStatus);
    EXPECT_EQ(record.bytes, 4096U);
    EXPECT_EQ(record.seconds, 3.5);
    EXPECT_EQ(record.jobSeconds, 3.25);
    EXPECT_EQ(record.transferSeconds, 2.0);
    // The end is derived from started plus jobSeconds: 3.25 s gives 3250 ms.
    EXPECT_EQ(record.ended - record.started, std::chrono::milliseconds(3250));
    // A fresh record counts as the first attempt.
    EXPECT_EQ(record.attempt, 1U);
}

// Two processes append long records to one file at once: every line stays whole.
TEST(CliProductionLog, LinesOfTwoWritersNeverInterleave) {
    // The process id in the name keeps concurrent runs of the suite from sharing a file; any
    // leftover file is removed first.
    const std::string path = ::testing::TempDir() + "pelmora-log-" + std::to_string(::getpid()) + ".jsonl";
    std::remove(path.c_str());
    // 400 lines of about 9 KB each from both writers gives many chances for two appends to
    // overlap.
    constexpr int kLines = 400;
    // Runs in both parent and child after the fork; each process opens its own AppendFile.
    const auto writeLines = [&](char mark) {
        std::string error;
        const std::unique_ptr<AppendFile> file = AppendFile::Open(path, error);
        if (!file) {
            return false;
        }
        // Longer than a pipe's atomic size, so only O_APPEND keeps them apart.
        const std::string line = JsonLine().Add("mark", std::string(9000, mark)).Text() + "\n";
        for (int i = 0; i < kLines; ++i) {
            if (!file->Append(line, error)) {
                return false;
            }
        }
        return true;
    };
    // The child writes 'b' lines and leaves with _exit, which skips atexit handlers and stdio
    // flushing inherited from the parent.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::_exit(writeLines('b') ? 0 : 1);
    }
    // The parent writes its 'a' lines while the child is still writing.
    EXPECT_TRUE(writeLines('a'));
    int status = 0;
    ::waitpid(other, &status, 0);
    // A zero exit from the child means every one of its appends succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(path);
    std::map<char, int> counts;
    // An interleaved line would fail to parse or fail the length and single-character checks;
    // ASSERT stops at the first such line.
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        const std::string mark = record["mark"];
        ASSERT_EQ(mark.size(), 9000U);
        ASSERT_EQ(mark.find_first_not_of(mark[0]), std::string::npos);
        ++counts[mark[0]];
    }
    // Exact counts also show that no line was lost or split in two.
    EXPECT_EQ(counts['a'], kLines);
    EXPECT_EQ(counts['b'], kLines);
    std::remove(path.c_str());
}

TEST(CliSummary, TablesNameEveryPortAndTheTotals) {
    // The second row has an empty device, which the table shows as "-".
    const std::vector<PortSummary> rows{
        {"COM3", "/dev/pts/3", DownloadOutcome::kSuccess, "APP DownLoad Success !", 23.5},
        {"/dev/ttyUSB7", "", DownloadOutcome::kOpenFailed, "Open serial port fail!", 0}};
    // Columns are padded to the widest entry, seconds have three decimals and are right-aligned,
    // and the last line counts successes against failures.
    EXPECT_EQ(SummaryTable(rows),
              "PORT          DEVICE      OUTCOME            SECONDS  TEXT\n"
              "COM3          /dev/pts/3  success             23.500  APP DownLoad Success !\n"
              "/dev/ttyUSB7  -           open_failed          0.000  Open serial port fail!\n"
              "2 devices: 1 succeeded, 1 failed\n");
    // Each row is a port with its done and failed counts; the "all" row sums them: 12 + 3 = 15
    // done and 1 + 0 = 1 failed.
    EXPECT_EQ(StationTable({{"COM3", 12, 1}, {"COM4", 3, 0}}),
              "PORT    DONE  FAILED\n"
              "COM3      12       1\n"
              "COM4       3       0\n"
              "all       15       1\n");
}

}  // namespace

namespace {

// One ProgressBarLine call: bytes, total and seconds, with the exact line expected.
struct BarCase {
    const char* name;
    double bytes;
    std::uint32_t total;
    double seconds;
    const char* line;
};

// The time left is shown while bytes remain, and only then.
TEST(CliProgressBar, LineShowsShareBytesRateAndTimeLeft) {
    // A 24-cell bar. For Half, 512/1024 fills 12 cells at 512 B/s, and the 512 bytes left take 1
    // s, shown as 0:01. For Minutes, 10% fills 2.4 cells, shown as 2, and 92160 bytes at 1 KiB/s
    // take 90 s, shown as 1:30. LastByteMissing shows 99%, not a rounded 100%, and still shows
    // 0:00 left.
    const BarCase cases[] = {
        {"NothingYet", 0, 1024, 0, "[------------------------]   0%  0.0/1.0 KiB  0.0 KiB/s"},
        {"Half", 512, 1024, 1.0, "[############------------]  50%  0.5/1.0 KiB  0.5 KiB/s  0:01 left"},
        {"Minutes", 10240, 102400, 10.0, "[##----------------------]  10%  10.0/100.0 KiB  1.0 KiB/s  1:30 left"},
        {"LastByteMissing", 1023, 1024, 1.023, "[#######################-]  99%  1.0/1.0 KiB  1.0 KiB/s  0:00 left"},
        {"Finished", 1024, 1024, 2.0, "[########################] 100%  1.0/1.0 KiB  0.5 KiB/s"},
        {"EmptyTotal", 0, 0, 1.0, "[########################] 100%  0.0/0.0 KiB  0.0 KiB/s"},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressBarLine(c.bytes, c.total, c.seconds), c.line);
    }
}

struct NarrowBarCase {
    std::size_t width;
    const char* line;
};

// The last column stays free; the bar narrows first, then the time left, the
// rate and the bytes give way.
TEST(CliProgressBar, LineFitsTheWidth) {
    const NarrowBarCase cases[] = {
        {200, "[############------------]  50%  0.5/1.0 KiB  0.5 KiB/s  0:01 left"},
        {67, "[############------------]  50%  0.5/1.0 KiB  0.5 KiB/s  0:01 left"},
        {66, "[###########------------]  50%  0.5/1.0 KiB  0.5 KiB/s  0:01 left"},
        {50, "[#########---------]  50%  0.5/1.0 KiB  0.5 KiB/s"},
        {40, "[####----]  50%  0.5/1.0 KiB  0.5 KiB/s"},
        {24, "[########--------]  50%"},
        {16, "[####----]  50%"},
        {10, "[####----"},
    };
    for (const NarrowBarCase& c : cases) {
        SCOPED_TRACE(c.width);
        // Progress is fixed at half of 1 KiB after 1 s, so only the width changes between cases.
        const std::string line = ProgressBarLine(512, 1024, 1.0, c.width);
        EXPECT_EQ(line, c.line);
        // The line must be strictly shorter than the width, which keeps the terminal's last column
        // free.
        EXPECT_LT(line.size(), c.width);
    }
}

// A run of one port as its job reports to the sink.
struct OnePort {
    // Holds a reference, so an OnePort must not outlive its sink; every call is made for the port
    // name "COM1".
    JobSink& sink;
    void Status(std::string_view text) { sink.Status("COM1", text); }
    void Progress(const DownloadProgress& progress) { sink.Progress("COM1", progress); }
    void End(DownloadOutcome outcome, std::uint64_t bytes, double seconds) {
        // Only outcome, bytes and seconds are given; the last two members are value-initialised.
        sink.End("COM1", {outcome, bytes, seconds, {}, {}});
    }
};

// What `write` writes to standard output.
std::string StdoutOf(const std::function<void()>& write) {
    // Stdout is flushed before fd 1 is swapped, so earlier buffered output does not land in the
    // file. The saved descriptor restores it afterwards, and the second flush pushes everything
    // `write` printed into the file first.
    const std::string path = ::testing::TempDir() + "pelmora-terminal-" + std::to_string(::getpid());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    write();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return out;
}

// What a TerminalSink of a run of one port writes to standard output while `feed` runs.
std::string TerminalOutput(const std::function<void(OnePort&)>& feed) {
    // The sink is created and destroyed inside `write`, so anything it prints on destruction is
    // captured too.
    return StdoutOf([&] {
        TerminalSink sink(115200, false);
        OnePort port{sink};
        feed(port);
    });
}

// A station's board that failed its last try says so on its line at once,
// not only at the next board's first status, with the board counted once.
TEST(CliTerminalSink, StationBoardShowsABoardToRemove) {
    const std::string board = StdoutOf([] {
        TerminalSink sink(std::vector<std::string>{"COM3"}, false);
        sink.State("COM3", StationState::kWaiting, 0, 0);
        sink.Status("COM3", "Receive failed!");
        // The failure is reported with a count of 1 and then kRemove with the same count. The
        // expected text puts both on one line, and the absence of "failed   2" shows the board was
        // counted once.
        sink.State("COM3", StationState::kFailed, 0, 1);
        sink.State("COM3", StationState::kRemove, 0, 1);
    });
    EXPECT_NE(board.find("done   0  failed   1  remove the board  Receive failed!"), std::string::npos) << board;
    EXPECT_EQ(board.find("failed   2"), std::string::npos) << board;
}

// One TerminalSink case: the events fed in, how the last bar drawing begins, what must follow it,
// and whether the image was fully acknowledged.
struct TerminalCase {
    const char* name;
    std::function<void(OnePort&)> feed;
    const char* lastBar;  // how the bar's last drawing starts; empty when no bar is drawn
    const char* tail;     // what follows it, or the whole output without a bar
    bool finished;        // the whole image acknowledged: no time left to show
};

// The two status lines that every case with a bar must print before its first drawing.
void HandshakeTexts(OnePort& sink) {
    sink.Status("connecting...");
    sink.Status("Hand shack success !");
}

// The bar ends where the device's acknowledgements ended, without a time
// left, and the final text follows it once.
TEST(CliTerminalSink, FinalBarAndTextOnce) {
    const TerminalCase cases[] = {
        {"Success",
         [](OnePort& sink) {
             HandshakeTexts(sink);
             // The bar follows the first field: 4096 of 10240 shows 40% and 4.0/10.0 KiB, as the
             // stopped case expects.
             sink.Progress({0, 10240, 0});
             sink.Status("Application...0%");
             sink.Progress({0, 10240, 4096});
             sink.Progress({4096, 10240, 0});
             sink.Status("Application...40%");
             sink.Progress({4096, 10240, 4096});
             sink.Progress({8192, 10240, 0});
             sink.Status("Application...80%");
             sink.Progress({8192, 10240, 2048});
             // Long enough for a rate, which is what a time left is worked out from.
             std::this_thread::sleep_for(std::chrono::milliseconds(150));
             // Full acknowledgement draws the complete bar once more, and then the wait for the
             // final confirmation takes its place.
             sink.Progress({10240, 10240, 0});
             sink.Status("APP DownLoad Success !");
             sink.End(DownloadOutcome::kSuccess, 10240, 0.3);
         },
         "waiting for the device's confirmation (at most 100 s): 0 s", "\nAPP DownLoad Success !\n", true},
        {"StoppedInTheSecondChunk",
         [](OnePort& sink) {
             HandshakeTexts(sink);
             sink.Progress({0, 10240, 0});
             sink.Progress({0, 10240, 4096});
             sink.Progress({4096, 10240, 0});
             sink.Progress({4096, 10240, 4096});
             sink.Status("User Stop!");
             sink.End(DownloadOutcome::kStopped, 4096, 0.2);
         },
         "[#########---------------]  40%  4.0/10.0 KiB  ", "\nUser Stop!\n", false},
        {"NoTransfer",
         [](OnePort& sink) {
             sink.Status("connecting...");
             sink.Status("Hand shack fail !");
             sink.End(DownloadOutcome::kHandshakeFailed, 0, 7.6);
         },
         "", "connecting...\nHand shack fail !\n", false},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = TerminalOutput(c.feed);
        // An empty lastBar means no bar was drawn, so the whole output is compared with tail.
        if (*c.lastBar == '\0') {
            EXPECT_EQ(out, c.tail);
            continue;
        }
        // Each drawing starts with a carriage return and the erase-to-end-of-line sequence, so it
        // overwrites the one before it on the same line.
        EXPECT_TRUE(out.starts_with("connecting...\nHand shack success !\n\r\033[K")) << out;
        // rfind finds the last drawing; adding 4 skips the four bytes of \r, ESC, '[' and 'K'.
        const std::size_t last = out.rfind("\r\033[K");
        ASSERT_NE(last, std::string::npos) << out;
        const std::string bar = out.substr(last + 4);
        EXPECT_TRUE(bar.starts_with(c.lastBar)) << bar;
        EXPECT_TRUE(bar.ends_with(c.tail)) << bar;
        // The only newline left is the one that starts tail, so the final text follows the last
        // drawing exactly once.
        EXPECT_EQ(bar.find('\n'), bar.size() - std::string(c.tail).size()) << "one line: " << bar;
        if (c.finished) {
            // The drawing before the last must be the full bar, taken as the text between the two
            // erase sequences; it must end in a newline so the confirmation line does not
            // overwrite it.
            const std::size_t full = out.rfind("\r\033[K", last - 1);
            ASSERT_NE(full, std::string::npos) << out;
            const std::string fullBar = out.substr(full + 4, last - full - 4);
            EXPECT_TRUE(fullBar.starts_with("[########################] 100%  10.0/10.0 KiB  ")) << fullBar;
            EXPECT_EQ(fullBar.find("left"), std::string::npos) << "a finished job has no time left: " << fullBar;
            EXPECT_TRUE(fullBar.ends_with("\n")) << "the full bar keeps its line: " << fullBar;
        }
        // The "Application..." percentage statuses are never printed while a bar is shown.
        EXPECT_EQ(out.find("Application..."), std::string::npos) << "the bar stands for the percentages";
    }
}

}  // namespace

namespace {

// Builds a cause at 115200 baud and records the bytes seen; an empty list records nothing.
FailureCause Cause(FailureKind kind, ReplyKind reply, std::initializer_list<std::uint8_t> seen) {
    FailureCause cause;
    cause.kind = kind;
    cause.reply = reply;
    cause.baud = 115200;
    cause.Saw(std::data(seen), seen.size());
    return cause;
}

// Chunk causes always carry four attempts, which the text reports as "sent 4 times".
FailureCause InChunk(FailureCause cause, std::uint32_t chunk, std::uint32_t chunks) {
    cause.chunk = chunk;
    cause.chunks = chunks;
    cause.attempts = 4;
    return cause;
}

// The limit is given in milliseconds and worded in seconds: 10000 becomes "10 s" and 100000
// becomes "100 s".
FailureCause WithLimit(FailureCause cause, std::uint32_t limitMs) {
    cause.limitMs = limitMs;
    return cause;
}

// A code of 0 leaves out the number: "(end of file)", against "(Input/output error (5))" for code
// 5.
FailureCause WithSystem(FailureCause cause, int code, std::string text) {
    cause.osCode = code;
    cause.osText = std::move(text);
    return cause;
}

struct CauseCase {
    const char* name;
    FailureCause cause;
    const char* text;
};

// One line that says which reply or step, what came instead, and each limit.
TEST(CliCauseText, WordsEachCause) {
    FailureCause handshake = Cause(FailureKind::kNoAnswer, ReplyKind::kNone, {});
    handshake.attempts = 151;
    // Eighteen bytes are seen, but only the first sixteen are listed, followed by "... (18
    // bytes)".
    FailureCause answered = Cause(FailureKind::kWrongAnswer, ReplyKind::kNone,
                                  {0x45, 0x58, 0x45, 0x58, 0x45, 0x58, 0x45, 0x58, 0x45, 0x58, 0x45, 0x58, 0x45, 0x58,
                                   0x45, 0x58, 0x45, 0x58});
    answered.attempts = 151;
    // The baud is overwritten after Cause set it, so the text must say 9600.
    answered.baud = 9600;
    const CauseCase cases[] = {
        {"NoAnswer", handshake, "handshake: no answer to 151 wake-up bytes at 115200 baud"},
        {"WrongAnswer", answered,
         "handshake: 151 wake-up bytes at 9600 baud answered with "
         "45 58 45 58 45 58 45 58 45 58 45 58 45 58 45 58 ... (18 bytes), never \"EL\""},
        {"SizeReplyBadCrc",
         Cause(FailureKind::kBadCrc, ReplyKind::kSizeAccepted, {0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x11, 0x22}),
         "size frame: the reply for 0x02 has a bad CRC: 02 00 00 00 01 02 11 22"},
        {"ReadyWrongByte",
         Cause(FailureKind::kWrongReply, ReplyKind::kReady, {0x02, 0x00, 0x00, 0x00, 0x01, 0x45, 0x6A, 0x8B}),
         "size frame: a reply without 'Z': 02 00 00 00 01 45 6A 8B"},
        {"ChunkWrongByte",
         InChunk(Cause(FailureKind::kWrongReply, ReplyKind::kChunkWritten,
                       {0x02, 0x00, 0x00, 0x00, 0x01, 0x58, 0x1F, 0xD3}),
                 3, 10),
         "chunk 3 of 10: a reply without 'L': 02 00 00 00 01 58 1F D3, sent 4 times"},
        {"ChunkLengthField",
         InChunk(Cause(FailureKind::kReplyTooLong, ReplyKind::kChunkReceived,
                       {0x02, 0x00, 0x00, 0xFF, 0xFF, 0x45, 0x00, 0x00}),
                 1, 1),
         "chunk 1 of 1: the reply for 'E' has a length no reply has: 02 00 00 FF FF 45 00 00, sent 4 times"},
        {"ChunkTimeout", WithLimit(InChunk(Cause(FailureKind::kTimeout, ReplyKind::kChunkReceived, {}), 2, 5), 10000),
         "chunk 2 of 5: no 'E' within 10 s, sent 4 times"},
        {"ChunkTimeoutWithPart",
         WithLimit(InChunk(Cause(FailureKind::kTimeout, ReplyKind::kChunkWritten, {0x02, 0x00}), 2, 5), 10000),
         "chunk 2 of 5: no 'L' within 10 s (2 bytes came: 02 00), sent 4 times"},
        {"ConfirmationTimeout", WithLimit(Cause(FailureKind::kTimeout, ReplyKind::kConfirmation, {}), 100000),
         "final confirmation: no \"ZEL\" within 100 s after the last chunk"},
        {"DeviceGoneInChunk",
         WithSystem(InChunk(Cause(FailureKind::kDeviceGone, ReplyKind::kChunkReceived, {}), 4, 5), 5,
                    "Input/output error"),
         "chunk 4 of 5: the device has gone (Input/output error (5)): was the adapter unplugged?"},
        {"DeviceGoneInHandshake", WithSystem(Cause(FailureKind::kDeviceGone, ReplyKind::kNone, {}), 0, "end of file"),
         "handshake: the device has gone (end of file): was the adapter unplugged?"},
        {"WriteTimedOut",
         WithSystem(Cause(FailureKind::kWriteFailed, ReplyKind::kNone, {}), 110, "Connection timed out"),
         "handshake: writing to the port failed: Connection timed out (110)"},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CauseText(c.cause), c.text);
    }
}

// The ends without a cause from the line still say why; a success says nothing.
TEST(CliCauseText, OutcomeReasons) {
    // A success gives an empty reason; a stop mentions the acknowledged bytes only when there are
    // any.
    EXPECT_EQ(OutcomeReason(DownloadOutcome::kSuccess, 100), "");
    EXPECT_EQ(OutcomeReason(DownloadOutcome::kStopped, 0), "stopped by the user");
    EXPECT_EQ(OutcomeReason(DownloadOutcome::kStopped, 4096), "stopped by the user after 4096 bytes acknowledged");
    // Every other outcome in the table must give a non-empty reason, even with 0 bytes.
    for (const OutcomeInfo& info : OutcomeTable()) {
        if (info.outcome != DownloadOutcome::kSuccess) {
            EXPECT_FALSE(OutcomeReason(info.outcome, 0).empty()) << info.text;
        }
    }
}

}  // namespace
