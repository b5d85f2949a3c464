#include "stop_signals.h"

#include <atomic>
#include <iterator>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_caught{0};

extern "C" void OnStopSignal(int signo) { g_caught.store(signo); }

}  // namespace

StopSignals::StopSignals() {
    g_caught.store(0);
    sigset_t stops;
    sigemptyset(&stops);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaddset(&stops, kStopSignals[i]);
        sigaction(kStopSignals[i], &action, &oldActions_[i]);
    }
    sigprocmask(SIG_BLOCK, &stops, &oldMask_);
    waitMask_ = oldMask_;
    for (const int signo : kStopSignals) {
        sigdelset(&waitMask_, signo);
    }
}

StopSignals::~StopSignals() {
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &oldActions_[i], nullptr);
    }
}

int StopSignals::Caught() const { return g_caught.load(); }
