#pragma once

#include "report/production_record.h"

// Where finished downloads' records go: the --log file, a records database,
// or both. A station shows a board as done only after Write has returned
// true, so a board it counted is never missing from the records.
class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Keeps the record durably (written, committed, or queued to be sent
    // later); false when it could not be kept anywhere, after saying why on
    // standard error.
    virtual bool Write(const ProductionRecord& record) = 0;

protected:
    RecordWriter() = default;
    RecordWriter(const RecordWriter&) = default;
    RecordWriter& operator=(const RecordWriter&) = default;
};
