#pragma once

#include <memory>
#include <string>

#include "records/record_store.h"

enum class StoreUse {
    kStation,  // pelmora-cli: an unreachable PostgreSQL server is a warning, records wait in the spool
    kTool,     // pelmora-records: the database must answer now
};

// Opens the database `url` names (sqlite:PATH, postgresql://...), making
// its tables on first use. Nothing, with the database and the cause in
// `error`, for a malformed URL, refused credentials or tables newer than
// this program: errors before any port is opened.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& url, StoreUse use, std::string& error);
