/*
 * Runs a program through posix_spawn with its standard input, output and error on three pipes,
 * keeping the parent's ends in a Handles record. ReadOutput and ReadErrors read those ends, Stop
 * closes the input pipe so the child reads end of input, and Wait reaps the child once. A child
 * not waited for is killed and reaped in the destructor, so none outlives its object.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "os/child_process.h"

extern char** environ;

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        Reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Both ends are close-on-exec; the dup2 actions give the child its three standard descriptors
// without that flag, so no other pipe end reaches it.
bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return false;
    }
    readEnd = Fd(fds[0]);
    writeEnd = Fd(fds[1]);
    return true;
}

// Retries reads interrupted by a signal; any other read error returns 0, the same as the end of
// the stream.
std::size_t ReadSome(int fd, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

}  // namespace

struct ChildProcess::Handles {
    pid_t pid = -1;
    Fd input;
    Fd output;
    Fd errors;
    bool reaped = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

ChildProcess::~ChildProcess() {
    if (!handles_->reaped) {
        // Never leave a job running behind our back.
        ::kill(handles_->pid, SIGKILL);
        Wait();
    }
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                  std::string& error) {
    auto handles = std::make_unique<Handles>();
    // The child's pipe ends: these Fd objects close them when Start returns, so the parent holds
    // only its own ends and reads 0 once the child exits.
    Fd inRead;
    Fd outWrite;
    Fd errWrite;
    if (!MakePipe(inRead, handles->input) || !MakePipe(handles->output, outWrite) ||
        !MakePipe(handles->errors, errWrite)) {
        error = std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
    // The child starts with the default dispositions, not our stop handler's mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    // argv points into `words`, which must stay alive until posix_spawn returns; argv[0] is the
    // program path itself.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // posix_spawn, not posix_spawnp: `program` is used as a path and never looked up in PATH. The
    // result is an error number, not errno.
    const int rc = ::posix_spawn(&handles->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        error = std::strerror(rc);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handles)));
}

std::size_t ChildProcess::ReadOutput(std::span<char> buffer) { return ReadSome(handles_->output.Get(), buffer); }

std::size_t ChildProcess::ReadErrors(std::span<char> buffer) { return ReadSome(handles_->errors.Get(), buffer); }

void ChildProcess::Stop() { handles_->input.Reset(); }

ChildExit ChildProcess::Wait() {
    int status = 0;
    pid_t rc = -1;
    do {
        rc = ::waitpid(handles_->pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    // Marked reaped even when waitpid fails, so the destructor never waits a second time.
    handles_->reaped = true;
    if (rc < 0) {
        return {false, 0, std::string("lost: ") + std::strerror(errno)};
    }
    if (WIFEXITED(status)) {
        return {true, WEXITSTATUS(status), "exit status " + std::to_string(WEXITSTATUS(status))};
    }
    const int signo = WTERMSIG(status);
    return {false, 0, "killed by signal " + std::to_string(signo) + " (" + ::strsignal(signo) + ")"};
}

std::string OwnExecutable(const char* argv0) {
    std::error_code ec;
    // Reads the /proc link to the running binary; where it cannot be read, argv0 is returned as
    // given.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : self.string();
}
