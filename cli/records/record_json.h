#pragma once

#include <string>
#include <string_view>

#include "report/production_record.h"

// Reads one line of a --log file (report/production_log.h's LogLine writes them). Lines written before records had an id
// (no run_id) get one made from the line itself, so the same line is the
// same record however often it is read. False with the field and what is
// wrong with it in `error`.
bool ParseRecordJson(std::string_view line, ProductionRecord& record, std::string& error);
