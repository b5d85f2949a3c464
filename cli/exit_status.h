#pragma once

#include <string>

#include "download_outcome.h"

// Exit status for arguments the command line does not accept.
inline const int kExitUsage = InfoOf(DownloadOutcome::kBadArguments).exitStatus;
// A job that ended without an outcome, which only a broken build would do.
inline const int kExitNoOutcome = InfoOf(DownloadOutcome::kNoOutcome).exitStatus;

// Several ports: not every device succeeded (and the run was not stopped).
inline const int kExitSomeFailed = InfoOf(DownloadOutcome::kSomeFailed).exitStatus;

// The exit statuses, one line each with the outcome's JSON name and text
// ("   3  open_failed       Open serial port fail!"), made from the outcome
// table; the README shows the same lines.
std::string ExitStatusTable();
