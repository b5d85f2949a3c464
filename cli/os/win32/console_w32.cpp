#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cstdlib>

#include "os/console.h"

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    if (!StdoutIsTerminal() || (noColour != nullptr && *noColour != '\0')) {
        return false;
    }
    // Consoles older than Windows 10 show the codes as text: no colour there.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return ::GetConsoleMode(out, &mode) != FALSE &&
           ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

// Windows sends no signal on a resize; the width is asked at every redraw.
unsigned TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) == FALSE) {
        return 0;
    }
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}
