// The command line on a real terminal: pelmora-cli runs on a pseudo-terminal
// whose size the test sets, against the virtual device. What it draws is
// read back from the terminal's other side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "loader_device.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// pelmora-cli with a pseudo-terminal as its controlling terminal and as its
// standard input, output and error.
class TerminalRun {
public:
    // `env` entries are NAME=VALUE; NO_COLOR is unset unless one names it.
    TerminalRun(const std::vector<std::string>& args, const std::vector<std::string>& env, unsigned short columns) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        const std::string slave = ::ptsname(master_);
        Resize(columns);
        std::vector<std::string> argv{PELMORA_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& arg : argv) {
            argp.push_back(arg.data());
        }
        argp.push_back(nullptr);
        std::vector<std::string> assignments = env;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            const int tty = ::open(slave.c_str(), O_RDWR);
            ::ioctl(tty, TIOCSCTTY, 0);
            ::dup2(tty, STDIN_FILENO);
            ::dup2(tty, STDOUT_FILENO);
            ::dup2(tty, STDERR_FILENO);
            ::close(master_);
            ::unsetenv("NO_COLOR");
            for (std::string& assignment : assignments) {
                ::putenv(assignment.data());
            }
            ::execv(argp[0], argp.data());
            ::_exit(127);
        }
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
                if (n > 0) {
                    const std::lock_guard lock(mutex_);
                    output_.append(buffer, static_cast<std::size_t>(n));
                }
            }
        });
    }

    ~TerminalRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // The terminal's last user has gone, so the reader's next read fails and it ends.
        reader_.join();
        ::close(master_);
    }

    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // The kernel tells the program with SIGWINCH, as a terminal window does.
    void Resize(unsigned short columns) const {
        const winsize size{24, columns, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    void Signal(int signo) const { ::kill(pid_, signo); }

    // The exit status, or -1 after 30 s or a death by signal.
    int Wait() {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                reaped_ = true;
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        reaped_ = true;
        // What the program wrote last is still on its way through the terminal.
        std::this_thread::sleep_for(100ms);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const {
        const std::lock_guard lock(mutex_);
        return output_;
    }

    // Waits up to 20 s for `text` in the output.
    bool Await(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
};

// Each drawing of a line redrawn in place: what follows "\r\033[K" up to the
// next carriage return or line end. The terminal turns "\n" into "\r\n".
std::vector<std::string> Redraws(const std::string& output) {
    std::vector<std::string> lines;
    const std::string mark = "\r\033[K";
    for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        const std::size_t end = output.find_first_of("\r\n", start);
        lines.push_back(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// The bytes each drawing of the bar shows, in KiB.
std::vector<double> Counts(const std::string& output) {
    std::vector<double> counts;
    const std::regex count(R"(([0-9]+\.[0-9])/[0-9]+\.[0-9] KiB)");
    for (const std::string& line : Redraws(output)) {
        std::smatch match;
        if (std::regex_search(line, match, count)) {
            counts.push_back(std::stod(match[1]));
        }
    }
    return counts;
}

class CliTerminal : public ::testing::Test {
protected:
    void StartLoader(const std::vector<std::string>& options) {
        fs::create_directories(dir_.Path() / "ports");
        loader_ = std::make_unique<LoaderDevice>(dir_.Path() / "ports", 7, dir_.Path() / "received.bin", options);
        ASSERT_FALSE(loader_->Path().empty()) << loader_->Process().Stderr();
    }

    std::unique_ptr<TerminalRun> Run(std::size_t imageSize, unsigned short columns,
                                     std::vector<std::string> env = {}) {
        const fs::path image = dir_.WriteFile("image.bin", VariedBytes(imageSize));
        env.push_back("PELMORA_PORTS=" + (dir_.Path() / "ports").string());
        return std::make_unique<TerminalRun>(std::vector<std::string>{"--port", "COM7", image.string()}, env,
                                             columns);
    }

    TempDir dir_;
    std::unique_ptr<LoaderDevice> loader_;
};

// A line as wide as the terminal wraps, and "\r\033[K" then clears only its
// last row: every redraw would stack a new line.
TEST_F(CliTerminal, EveryRedrawFitsANarrowTerminal) {
    StartLoader({"--flash-delay", "300"});
    for (const unsigned short columns : std::initializer_list<unsigned short>{40, 24}) {
        SCOPED_TRACE(columns);
        auto cli = Run(10000, columns);
        ASSERT_EQ(cli->Wait(), 0) << cli->Output();
        const std::vector<std::string> redraws = Redraws(cli->Output());
        ASSERT_GE(redraws.size(), 3U) << cli->Output();
        for (const std::string& line : redraws) {
            EXPECT_LT(line.size(), columns) << line;
        }
    }
}

// Narrowed while the bar runs, the terminal gets lines of its new width.
TEST_F(CliTerminal, BarFollowsAResize) {
    StartLoader({"--flash-delay", "400"});
    auto cli = Run(20000, 120);
    ASSERT_TRUE(cli->Await(" KiB/s")) << cli->Output();
    std::this_thread::sleep_for(150ms);
    const std::size_t before = cli->Output().size();
    cli->Resize(36);
    ASSERT_EQ(cli->Wait(), 0) << cli->Output();
    const std::string wide = cli->Output().substr(0, before);
    const std::vector<std::string> wideLines = Redraws(wide);
    ASSERT_FALSE(wideLines.empty());
    EXPECT_GT(wideLines.back().size(), 40U) << "a wide terminal gets the whole line: " << wideLines.back();
    // The drawing under way when the size changed may be of the old width.
    const std::vector<std::string> after = Redraws(cli->Output().substr(before + 1));
    ASSERT_GE(after.size(), 3U) << cli->Output();
    for (std::size_t i = 1; i < after.size(); ++i) {
        EXPECT_LT(after[i].size(), 36U) << after[i];
    }
}

// The bar moves ahead of the acknowledgements at the line's pace; a stop in
// the middle of a chunk must not take back what it showed.
TEST_F(CliTerminal, StopNeverCountsBackwards) {
    StartLoader({"--flash-delay", "3000"});
    auto cli = Run(10000, 100);
    ASSERT_TRUE(cli->Await("4.0/9.8 KiB")) << cli->Output();
    std::this_thread::sleep_for(200ms);
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(), 5) << cli->Output();
    const std::vector<double> counts = Counts(cli->Output());
    ASSERT_FALSE(counts.empty());
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GE(counts[i], counts[i - 1]) << "drawing " << i << " of\n" << cli->Output();
    }
    EXPECT_NE(cli->Output().find("User Stop!"), std::string::npos);
    EXPECT_NE(cli->Output().find("pelmora-cli: COM7: stopped by the user"), std::string::npos) << cli->Output();
}

// After the last chunk the device may take up to 100 s to confirm; the
// terminal says so instead of showing a bar that stands still.
TEST_F(CliTerminal, WaitForTheConfirmationIsShownWithItsLimit) {
    StartLoader({"--final-delay", "1500"});
    auto cli = Run(5000, 100);
    ASSERT_EQ(cli->Wait(), 0) << cli->Output();
    const std::string out = cli->Output();
    const std::size_t wait = out.find("waiting for the device's confirmation (at most 100 s)");
    ASSERT_NE(wait, std::string::npos) << out;
    EXPECT_LT(out.find("100%  4.9/4.9 KiB"), wait) << "the full bar stays above the wait: " << out;
    EXPECT_LT(wait, out.find("APP DownLoad Success !")) << out;
    // The success line on standard error names a rate too: look only up to the final text.
    const std::string waiting = out.substr(wait, out.find("APP DownLoad Success !") - wait);
    EXPECT_EQ(waiting.find("KiB/s"), std::string::npos) << "no bar after the wait began: " << out;
    EXPECT_NE(out.find("(at most 100 s): 1 s"), std::string::npos) << "the wait counts its seconds: " << out;
}

struct ColourCase {
    const char* name;
    std::vector<std::string> loaderOptions;
    std::vector<std::string> env;
    const char* finalLine;  // as the terminal gets it, colour codes included
};

// Green for a success, red for a failure; NO_COLOR with any value but the
// empty one turns colour off (https://no-color.org).
TEST_F(CliTerminal, FinalLineColouredUnlessNoColor) {
    const ColourCase cases[] = {
        {"Success", {}, {}, "\r\n\033[32mAPP DownLoad Success !\033[0m\r\n"},
        {"Failure", {"--bad-crc"}, {}, "\r\n\033[31mReceive failed!\033[0m\r\n"},
        {"EmptyNoColor", {}, {"NO_COLOR="}, "\r\n\033[32mAPP DownLoad Success !\033[0m\r\n"},
        {"NoColor", {}, {"NO_COLOR=1"}, "\r\nAPP DownLoad Success !\r\n"},
        {"NoColorOnFailure", {"--bad-crc"}, {"NO_COLOR=yes"}, "\r\nReceive failed!\r\n"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartLoader(c.loaderOptions);
        auto cli = Run(3000, 100, c.env);
        cli->Wait();
        const std::string out = cli->Output();
        EXPECT_NE(out.find(c.finalLine), std::string::npos) << out;
        if (c.env.empty() || c.env.front() == "NO_COLOR=") {
            EXPECT_EQ(out.find("\033[3"), out.rfind("\033[3")) << "only the final line is coloured: " << out;
        } else {
            EXPECT_EQ(out.find("\033[3"), std::string::npos) << out;
        }
        loader_.reset();
    }
}

// Standard output that is not a terminal gets no colour codes, whatever the
// terminal standard error goes to.
TEST_F(CliTerminal, NoColourOffATerminal) {
    StartLoader({});
    const fs::path image = dir_.WriteFile("image.bin", VariedBytes(3000));
    ChildProcess cli({PELMORA_CLI, "--port", "COM7", image.string()},
                     {"PELMORA_PORTS=" + (dir_.Path() / "ports").string()});
    ASSERT_EQ(cli.Wait(20000), 0) << cli.Stderr();
    EXPECT_TRUE(cli.Stdout().ends_with("\nAPP DownLoad Success !\n")) << cli.Stdout();
    EXPECT_EQ(cli.Stdout().find('\033'), std::string::npos) << cli.Stdout();
}

}  // namespace
