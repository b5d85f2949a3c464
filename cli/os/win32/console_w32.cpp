#include <io.h>
#include <stdio.h>

#include "os/console.h"

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
