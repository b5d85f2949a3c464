#pragma once

#include "options.h"
#include "report/job_sink.h"
#include "report/production_record.h"

// The record of a finished job, as far as its options and its end tell it:
// the image's absolute path, the line speed, the outcome, the bytes and the
// times. The caller adds where it ran (port, device, adapter), the image's
// size and digest, the cause and the attempt.
ProductionRecord JobRecord(const CliOptions& options, const JobEnd& end);
