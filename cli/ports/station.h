#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report/job_sink.h"
#include "report/production_log.h"
#include "report/record_writer.h"

// Serves every port board after board until stopped: wait for a board,
// load it, then wait until it has gone (its port disappears, or stays
// silent for the settle time) before serving the port again, so no board is
// loaded twice by accident. A board that failed is tried again as soon as it
// answers. Ends only when stopped: 0, or kExitSomeFailed when a board failed.
int RunStation(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
               JobSink& sink, ProductionLog* log, RecordWriter* db);
