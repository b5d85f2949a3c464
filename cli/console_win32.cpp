#include <io.h>
#include <stdio.h>

#include "console.h"

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
