#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

// How a child process ended.
struct ChildExit {
    bool exited = false;  // false: killed, or its end could not be learnt
    int status = 0;       // the exit status when it exited
    std::string how;      // in words: "exit status 3", "killed by signal 9"
};

// Another program run with its standard input, output and error on pipes.
// The command line runs one of itself per port this way, so a port's job
// lives in a process of its own.
class ChildProcess {
public:
    // Starts `program` with `args` (not counting the program's own name).
    // Nothing, and the reason in `error`, when it cannot be started.
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                               std::string& error);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until some output is there; 0 at its end. One reader per stream.
    std::size_t ReadOutput(std::span<char> buffer);
    std::size_t ReadErrors(std::span<char> buffer);
    // Closes the child's standard input: a job started with
    // --stop-on-input-end then stops as on Ctrl-C, with "User Stop!". (On
    // Windows no signal reaches a process that has no console of its own.)
    void Stop();
    // Waits for the child to end; once.
    ChildExit Wait();

    struct Handles;

private:
    explicit ChildProcess(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

// The path of the running program, to start more of itself.
std::string OwnExecutable(const char* argv0);
