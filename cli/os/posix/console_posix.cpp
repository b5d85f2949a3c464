#include <unistd.h>

#include "os/console.h"

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }
