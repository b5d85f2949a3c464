#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A program run by a test, its standard output and error collected in files
// so that a chatty child never blocks on a full pipe.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits at most timeoutMs; kills the child when it is still running then.
    // Returns the exit status, or -1 when it was killed or died by a signal.
    int Wait(int timeoutMs);
    void Signal(int signo) const;
    // The first line of standard output, waiting up to timeoutMs for it.
    std::string FirstLine(int timeoutMs) const;
    std::string Stdout() const;
    std::string Stderr() const;
    pid_t Pid() const { return pid_; }

private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};
