#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "records/record_store.h"

struct ImportTally {
    std::uint64_t added = 0;
    std::uint64_t present = 0;  // stored before: by an earlier import, or by the station itself
    std::uint64_t refused = 0;  // lines that are not a record
};

// Stores each record of a JSON Lines stream once; every other line goes to
// `refuse` with its number (from 1) and why, and the rest are still taken.
// False, with why in `error`, only when the database fails.
bool ImportRecords(RecordStore& store, std::istream& in, ImportTally& tally,
                   const std::function<void(std::uint64_t line, const std::string& why)>& refuse, std::string& error);
