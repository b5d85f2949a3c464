// The host's trace: what it shows, and that showing it leaves the line's timing alone.
#include "job/trace_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "temp_dir.h"

namespace {

// Takes every write and notes how much of the trace had been printed when it came.
class WatchedPort final : public plat::SerialPort {
public:
    explicit WatchedPort(std::filesystem::path trace) : trace_(std::move(trace)) {}

    bool Open(const plat::PortName&, plat::PortError&) override { return true; }
    bool Configure(const plat::LineConfig&, plat::PortError&) override { return true; }
    void Purge() override {}
    bool Read(std::span<std::uint8_t>, std::size_t& got) override {
        got = 0;
        return true;
    }
    bool WaitReadable(std::uint32_t) override { return false; }
    bool Write(std::span<const std::uint8_t>, std::uint32_t, const std::atomic<bool>&) override {
        std::fflush(stderr);
        printedAtWrites.push_back(FileContents(trace_));
        return accept;
    }
    bool SetModemLine(plat::ModemLine, bool, plat::PortError&) override { return true; }
    void Close() override {}
    plat::PortHandle Handle() const override { return plat::kInvalidPort; }

    bool accept = true;
    std::vector<std::string> printedAtWrites;

private:
    std::filesystem::path trace_;
};

// Standard error into a file for the life of the object.
class StderrToFile {
public:
    explicit StderrToFile(const std::filesystem::path& file) : saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int saved_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(TracePort, AFrameReachesThePortBeforeItsHexIsPrintedAndKeepsTheStampOfItsWrite) {
    TempDir dir;
    const std::filesystem::path file = dir.Path() / "trace.txt";
    WatchedPort port(file);
    const std::atomic<bool> stop{false};
    // A data frame leaves as its first byte, then the rest: 4107 bytes, 129 lines of hex.
    const std::vector<std::uint8_t> first = {0x02};
    std::vector<std::uint8_t> rest(4107, 0xA5);
    rest[0] = 0xB2;
    {
        const StderrToFile redirect(file);
        TracePort trace(port);
        EXPECT_TRUE(trace.Write(first, 1000, stop));
        EXPECT_TRUE(trace.Write(rest, 1000, stop));
        port.accept = false;
        EXPECT_FALSE(trace.Write(first, 1000, stop));
    }
    ASSERT_EQ(port.printedAtWrites.size(), 3U);
    // Nothing of a write is printed before the port has it.
    EXPECT_EQ(port.printedAtWrites[0], "");
    EXPECT_EQ(Lines(port.printedAtWrites[1]).size(), 1U);
    EXPECT_EQ(Lines(port.printedAtWrites[2]).size(), 1U + 129U);

    const std::vector<std::string> lines = Lines(FileContents(file));
    ASSERT_EQ(lines.size(), 1U + 129U + 2U);
    EXPECT_TRUE(lines[0].ends_with(" > 02")) << lines[0];
    EXPECT_TRUE(lines[1].find(" > B2 A5 A5 ") != std::string::npos) << lines[1];
    EXPECT_TRUE(lines[129].ends_with(" > A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5")) << lines[129];
    // Every line of one write carries the same stamp, taken before the write.
    const std::string stamp = lines[1].substr(0, lines[1].find(" >"));
    for (std::size_t i = 1; i <= 129; ++i) {
        EXPECT_TRUE(lines[i].starts_with(stamp + " >")) << lines[i];
    }
    // A write that fails is still shown, with its failure after it.
    EXPECT_TRUE(lines[130].ends_with(" > 02")) << lines[130];
    EXPECT_TRUE(lines[131].ends_with(" > write failed")) << lines[131];
}

}  // namespace
