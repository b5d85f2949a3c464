#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "os/append_file.h"
#include "report/record_writer.h"

// The record as one JSON line with its newline: time (its end, UTC ISO 8601), host, then the record.
std::string LogLine(const ProductionRecord& record);

// The production record: --log FILE, appended to, one line per download.
class ProductionLog final : public RecordWriter {
public:
    static std::unique_ptr<ProductionLog> Open(const std::string& path, std::string& error);
    // Appends the record's line now; says on standard error when it could not.
    bool Write(const ProductionRecord& record) override;

private:
    ProductionLog(std::string path, std::unique_ptr<AppendFile> file);

    std::string path_;
    std::mutex mutex_;
    std::unique_ptr<AppendFile> file_;
};
