#pragma once

// The device stands in for a UART, which answers on time whatever else the
// machine is doing. A process of the ordinary class waits behind busy ones
// for milliseconds when the cores are loaded, and the kernel lets its timers
// run late by its timer slack (50 us by default); both would count as line
// time in the host's figures.
struct PromptWakeups {
    // The lowest real-time priority, which runs ahead of every ordinary
    // process; only granted to root or with CAP_SYS_NICE / RLIMIT_RTPRIO.
    bool realTime = false;
    // Timers fire at their time, not up to the slack later. Real-time
    // threads have no slack in any case.
    bool noSlack = false;
};

// Asks for both for the calling thread and whatever it starts later; the
// device works as before, only less promptly, without them. Programs it
// starts get the ordinary class back.
PromptWakeups RequestPromptWakeups();
