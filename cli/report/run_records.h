#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "report/record_writer.h"

// The records of one command. Each finished download's record gets what
// the whole run shares (run id, host, tool version) and the next number of
// the run, in the order the records are kept, then goes to every writer.
class RunRecords {
public:
    RunRecords(std::string runId, std::vector<RecordWriter*> writers);

    // True when every writer kept the record (also when there is none).
    bool Keep(ProductionRecord record);
    const std::string& RunId() const { return runId_; }

private:
    std::mutex mutex_;
    std::string runId_;
    std::string host_;
    std::uint64_t next_ = 1;
    std::vector<RecordWriter*> writers_;
};
