#include <unistd.h>

#include "console.h"

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }
