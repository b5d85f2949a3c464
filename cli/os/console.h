#pragma once

// Whether standard output is an interactive terminal, where the status line
// is redrawn in place instead of printed line by line.
bool StdoutIsTerminal();

// Whether pass and fail may be shown in colour: standard output is a
// terminal that understands colour codes, and NO_COLOR is unset or empty
// (https://no-color.org).
bool ColourWanted();

// How many columns the terminal on standard output has; 0 when that is not
// known. Follows the terminal as it is resized.
unsigned TerminalColumns();
