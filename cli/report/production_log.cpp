#include "report/production_log.h"

#include <cstdio>

#include "report/iso_time.h"
#include "report/json_line.h"

std::string LogLine(const ProductionRecord& record) {
    return JsonLine()
               .Add("time", IsoUtc(record.ended))
               .Add("host", record.host)
               .Add("port", record.port)
               .Add("device", record.device)
               .Add("usb_serial", record.usbSerial)
               .Add("image", record.image)
               .Add("size", record.size)
               .Add("sha256", record.sha256)
               .Add("outcome", record.outcome)
               .Add("exit", record.exit)
               .Add("seconds", record.seconds)
               .Add("run_id", record.runId)
               .Add("seq", record.sequence)
               .Add("version", record.version)
               .Add("baud", std::uint64_t{record.baud})
               .Add("reason", record.reason)
               .Add("bytes", record.bytes)
               .Add("attempt", std::uint64_t{record.attempt})
               .Add("job_seconds", record.jobSeconds)
               .Add("transfer_seconds", record.transferSeconds)
               .Add("started", IsoUtc(record.started))
               .Text() +
           "\n";
}

ProductionLog::ProductionLog(std::string path, std::unique_ptr<AppendFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

std::unique_ptr<ProductionLog> ProductionLog::Open(const std::string& path, std::string& error) {
    std::unique_ptr<AppendFile> file = AppendFile::Open(path, error);
    if (!file) {
        return nullptr;
    }
    return std::unique_ptr<ProductionLog>(new ProductionLog(path, std::move(file)));
}

bool ProductionLog::Write(const ProductionRecord& record) {
    const std::string line = LogLine(record);
    const std::lock_guard lock(mutex_);
    if (std::string error; !file_->Append(line, error)) {
        std::fprintf(stderr, "pelmora-cli: %s: record of %s not written: %s\n", path_.c_str(), record.port.c_str(),
                     error.c_str());
        std::fflush(stderr);
        return false;
    }
    return true;
}
