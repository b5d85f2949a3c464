#pragma once

#include <string>

// Exit status for arguments the command line does not accept.
inline constexpr int kExitUsage = 2;
// A job that ended without an outcome, which only a broken build would do.
inline constexpr int kExitNoOutcome = 1;

// Several ports: not every device succeeded (and the run was not stopped).
inline constexpr int kExitSomeFailed = 12;

// The exit statuses, one line each with the outcome's JSON name and text
// ("   3  open_failed       Open serial port fail!"), made from the outcome
// table; the README shows the same lines.
std::string ExitStatusTable();
