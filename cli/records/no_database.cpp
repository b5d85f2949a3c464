// The Windows build keeps records as JSON Lines only (--log); a database
// gets them from there with pelmora-records import.
#include "records/open_store.h"

std::unique_ptr<RecordStore> OpenRecordStore(const std::string&, StoreUse, std::string& error) {
    error = "--db: this build writes production records as JSON Lines only (--log FILE); "
            "load them into a database with 'pelmora-records import --db URL FILE'";
    return nullptr;
}
