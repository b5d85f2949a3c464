#include "prompt_wakeups.h"

#include <sched.h>
#include <sys/prctl.h>

PromptWakeups RequestPromptWakeups() {
    PromptWakeups granted;
    sched_param param{};
    param.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    // The device only works when a byte is due or arrives, so the class
    // cannot starve the machine; the kernel's real-time throttling caps it anyway.
    granted.realTime = ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
    granted.noSlack = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    return granted;
}
