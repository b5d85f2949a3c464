#pragma once

#include "options.h"
#include "ports/port_child.h"
#include "report/run_records.h"

// Keeps the record of one port's finished job: `seconds` is the time
// recorded as its seconds, `attempt` its number at this board (from 1).
// False when the record was not kept.
bool KeepChildRecord(RunRecords& records, const CliOptions& options, const PortChildRun& run, double seconds,
                     unsigned attempt);
