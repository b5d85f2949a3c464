/*
 * Answers questions about standard output; the column count is cached and asked again with
 * TIOCGWINSZ only after a SIGWINCH handler flags a resize.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "os/console.h"

namespace {

// Set by SIGWINCH: the width is asked again only after a resize.
std::atomic<bool> s_resized{true};
std::atomic<unsigned> s_columns{0};

void NoteResize(int) { s_resized.store(true); }

}  // namespace

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    return StdoutIsTerminal() && (noColour == nullptr || *noColour == '\0');
}

unsigned TerminalColumns() {
    static std::once_flag watching;
    std::call_once(watching, [] {
        struct sigaction action {};
        action.sa_handler = NoteResize;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets calls interrupted by a resize carry on.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &action, nullptr);
    });
    // The flag starts true, so the first call asks; an ioctl failure, as on a non-terminal, stores
    // 0.
    if (s_resized.exchange(false)) {
        winsize size{};
        s_columns.store(::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0U);
    }
    return s_columns.load();
}
