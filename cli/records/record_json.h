#pragma once

#include <string>
#include <string_view>

#include "report/production_record.h"

// The record as one JSON line (no newline), with the --log file's names.
std::string RecordJson(const ProductionRecord& record);

// Reads one line of a --log file. Lines written before records had an id
// (no run_id) get one made from the line itself, so the same line is the
// same record however often it is read. False with the field and what is
// wrong with it in `error`.
bool ParseRecordJson(std::string_view line, ProductionRecord& record, std::string& error);
