#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report/job_sink.h"
#include "report/production_log.h"
#include "report/record_writer.h"

// Loads the image into the device on every port at once, a child process of
// this program per port, so no port's job can delay, stop or fail another.
// Returns the exit status: 0 when every device succeeded, the stop status
// when stopped, otherwise kExitSomeFailed.
int RunSeveralPorts(const std::string& program, const CliOptions& options, const std::vector<std::string>& ports,
                    JobSink& sink, ProductionLog* log, RecordWriter* db);

// Writes the record of one finished job. `seconds` is the time recorded.
// False when the database could not keep it.
struct PortChildRun;
bool WriteRecord(ProductionLog* log, RecordWriter* db, const CliOptions& options, const PortChildRun& run,
                 double seconds);
