#pragma once

// Whether standard output is an interactive terminal, where the status line
// is redrawn in place instead of printed line by line.
bool StdoutIsTerminal();
