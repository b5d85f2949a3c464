#include "emulated_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "file_bytes.h"

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Reads until the text ends with the monitor's prompt (or the socket closes).
std::string UntilPrompt(int fd) {
    std::string text;
    while (!text.ends_with("(qemu) ")) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

EmulatedBoard::EmulatedBoard(const fs::path& ports, int com, const fs::path& work)
    : monitor_(work / ("board-COM" + std::to_string(com) + ".monitor")), work_(work) {
    script_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{PELMORA_BOARD_SCRIPT, "--com", std::to_string(com), "--loader",
                                 PELMORA_FIRMWARE_DIR "/pelmora-boot-microbit.elf", "--monitor", monitor_.string()},
        std::vector<std::string>{"PELMORA_PORTS=" + ports.string()});
    pty_ = script_->FirstLine(10000);
}

EmulatedBoard::~EmulatedBoard() {
    script_->Signal(SIGTERM);
    script_->Wait(10000);
}

std::string EmulatedBoard::Log() const { return script_->Stderr(); }

std::string EmulatedBoard::Monitor(const std::string& command) const {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, monitor_.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("no monitor at " + monitor_.string() + ": " + std::strerror(errno));
    }
    UntilPrompt(fd.Get());
    const std::string line = command + "\n";
    if (::write(fd.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("the monitor took no command");
    }
    std::string answer = UntilPrompt(fd.Get());
    std::erase(answer, '\r');
    // The echoed command line first, the next prompt last.
    const std::size_t first = answer.find('\n');
    const std::size_t last = answer.rfind("(qemu) ");
    if (first == std::string::npos || last == std::string::npos || last < first) {
        return {};
    }
    return answer.substr(first + 1, last - first - 1);
}

std::vector<std::uint8_t> EmulatedBoard::Flash(std::uint32_t address, std::uint32_t size) const {
    const fs::path file = work_ / "flash.bin";
    fs::remove(file);
    Monitor("memsave " + std::to_string(address) + " " + std::to_string(size) + " \"" + file.string() + "\"");
    const std::string bytes = FileContents(file);
    return {bytes.begin(), bytes.end()};
}

void EmulatedBoard::Reset() const { Monitor("system_reset"); }

std::uint32_t EmulatedBoard::ProgramCounter() const {
    const std::string registers = Monitor("info registers");
    const std::size_t at = registers.find("R15=");
    if (at == std::string::npos) {
        throw std::runtime_error("no R15 in: " + registers);
    }
    return static_cast<std::uint32_t>(std::stoul(registers.substr(at + 4, 8), nullptr, 16));
}

std::string EmulatedBoard::ReadLine(const std::string& text, int timeoutMs) const {
    return Watch({}, false, text, timeoutMs);
}

std::string EmulatedBoard::WriteLine(const std::vector<std::uint8_t>& bytes, const std::string& text,
                                     int timeoutMs) const {
    return Watch(bytes, false, text, timeoutMs);
}

std::string EmulatedBoard::ResetAndReadLine(const std::string& text, int timeoutMs) const {
    return Watch({}, true, text, timeoutMs);
}

std::string EmulatedBoard::Watch(const std::vector<std::uint8_t>& bytes, bool reset, const std::string& text,
                                 int timeoutMs) const {
    Fd fd(::open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        throw std::runtime_error("cannot open " + pty_ + ": " + std::strerror(errno));
    }
    termios raw{};
    ::tcgetattr(fd.Get(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd.Get(), TCSANOW, &raw);
    const auto readFor = [&](std::chrono::milliseconds span, const std::string& until) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + span;
        while (until.empty() || got.find(until) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd p{fd.Get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return got;
    };
    if (reset) {
        // QEMU passes the board nothing, and drops its output, until it has
        // seen this open; bytes an earlier host left behind reach the board
        // then. Both happen before the reset, not in the loader's window.
        readFor(std::chrono::milliseconds(1500), "");
        Reset();
    }
    if (!bytes.empty() && ::write(fd.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write to " + pty_ + ": " + std::strerror(errno));
    }
    return readFor(std::chrono::milliseconds(timeoutMs), text);
}
