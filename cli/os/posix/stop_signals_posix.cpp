/*
 * Sends SIGINT, SIGTERM and SIGHUP to RequestStop; without SA_RESTART, blocking calls they
 * interrupt fail with EINTR.
 */
#include <signal.h>

#include "job_flags.h"
#include "os/stop_signals.h"

namespace {

extern "C" void OnStopSignal(int) { RequestStop(); }

}  // namespace

void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signo, &action, nullptr);
    }
}
