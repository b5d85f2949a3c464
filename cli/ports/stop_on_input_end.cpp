/*
 * A detached thread reads standard input until end of file, then calls RequestStop.
 */
#include "ports/stop_on_input_end.h"

#include <cstdio>
#include <thread>

#include "job_flags.h"

void StopOnInputEnd() {
    std::thread([] {
        while (std::getchar() != EOF) {
        }
        RequestStop();
    }).detach();
}
