#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report/job_sink.h"
#include "report/run_records.h"

// Serves every port board after board until stopped: wait for a board,
// load it, then wait until it has gone (its port disappears, or stays
// silent for the settle time) before serving the port again, so no board is
// loaded twice by accident. A board that failed is tried again after a
// breath, up to --tries times in a row; then it is counted as failed, shown
// as "remove the board", and waited for to go like a loaded one. With 'all'
// or a selector the ports are looked for again while it runs, and a port
// that turns up is served too; one that has gone is waited for. Ends only
// when stopped: 0, or kExitSomeFailed when a board failed.
int RunStation(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
               JobSink& sink, RunRecords& records);
