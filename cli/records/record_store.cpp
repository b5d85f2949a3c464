/*
 * Gives every store a Write that treats an added or already present record as kept and reports
 * only failures on standard error.
 */
#include "records/record_store.h"

#include <cstdio>

bool RecordStore::Write(const ProductionRecord& record) {
    std::string error;
    if (Put(record, error) != PutResult::kFailed) {
        return true;
    }
    std::fprintf(stderr, "pelmora-cli: %s: record of %s not kept: %s\n", Name().c_str(), record.port.c_str(),
                 error.c_str());
    std::fflush(stderr);
    return false;
}
