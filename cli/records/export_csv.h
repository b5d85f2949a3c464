#pragma once

#include <cstdio>
#include <string>

#include "records/record_store.h"

// Every record of the period as CSV, a header first, with the records
// table's column names; times in UTC ISO 8601.
bool ExportCsv(RecordStore& store, const RecordPeriod& period, std::FILE* out, std::string& error);
