#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "os/append_file.h"

// One finished download, as the production record keeps it.
struct LogRecord {
    std::string port;
    std::string device;
    std::string usbSerial;  // of the adapter, empty when not known
    std::string image;
    std::uint64_t size = 0;
    std::string sha256;
    std::string outcome;  // JSON name
    int exit = 0;
    double seconds = 0;
};

// The record as one JSON line with its newline: time (UTC, ISO 8601), host, then the record.
std::string LogLine(const LogRecord& record, std::chrono::system_clock::time_point when, const std::string& host);

// The production record: --log FILE, appended to, one line per download.
class ProductionLog {
public:
    static std::unique_ptr<ProductionLog> Open(const std::string& path, std::string& error);
    // Writes the record now; says on standard error when it could not.
    void Write(const LogRecord& record);

private:
    ProductionLog(std::string path, std::unique_ptr<AppendFile> file);

    std::string path_;
    std::string host_;
    std::mutex mutex_;
    std::unique_ptr<AppendFile> file_;
};
