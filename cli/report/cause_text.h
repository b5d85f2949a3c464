#pragma once

#include <cstdint>
#include <string>

#include "download_outcome.h"
#include "failure_cause.h"

// The cause of a failed job in words, short and concrete, for standard
// error and the `reason` of the end event and the record, e.g.
// "handshake: no answer to 151 wake-up bytes at 115200 baud".
std::string CauseText(const FailureCause& cause);

// The reason of an end that came without a cause from the line: a stop, an
// image that went away. Empty for a success.
std::string OutcomeReason(DownloadOutcome outcome, std::uint64_t bytes);
