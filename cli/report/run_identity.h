#pragma once

#include "report/production_record.h"

// A record of this command with its identity filled in: the command's run
// id (made once, at random), the next sequence number, the host, this
// tool's version and the time now as its end.
ProductionRecord NextRecord();
