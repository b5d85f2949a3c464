#include "report/run_records.h"

#include "os/append_file.h"
#include "pelmora_version.h"

RunRecords::RunRecords(std::string runId, std::vector<RecordWriter*> writers)
    : runId_(std::move(runId)), host_(HostName()), writers_(std::move(writers)) {}

bool RunRecords::Keep(ProductionRecord record) {
    record.runId = runId_;
    record.host = host_;
    record.version = PELMORA_VERSION;
    // Numbered and written under one lock, so the numbers follow the order of the lines.
    const std::lock_guard lock(mutex_);
    record.sequence = next_++;
    bool kept = true;
    for (RecordWriter* writer : writers_) {
        kept = writer->Write(record) && kept;
    }
    return kept;
}
