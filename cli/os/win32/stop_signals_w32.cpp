#include <windows.h>

#include "job_flags.h"
#include "os/stop_signals.h"

namespace {

constexpr DWORD kCloseGraceMs = 1000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: RequestStop(); return TRUE;
    case CTRL_CLOSE_EVENT:
        // The process ends when this returns: give the job the time to see
        // the flag and close the port first.
        RequestStop();
        ::Sleep(kCloseGraceMs);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void StopOnSignals() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
