#include "report/production_log.h"

#include <cstdio>

#include "report/json_line.h"

namespace {

std::string IsoUtc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto millis = floor<milliseconds>(when);
    const auto day = floor<days>(millis);
    const year_month_day date(day);
    const hh_mm_ss time(millis - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()), static_cast<long>(time.subseconds().count()));
    return text;
}

}  // namespace

std::string LogLine(const LogRecord& record, std::chrono::system_clock::time_point when, const std::string& host) {
    return JsonLine()
               .Add("time", IsoUtc(when))
               .Add("host", host)
               .Add("port", record.port)
               .Add("device", record.device)
               .Add("usb_serial", record.usbSerial)
               .Add("image", record.image)
               .Add("size", record.size)
               .Add("sha256", record.sha256)
               .Add("outcome", record.outcome)
               .Add("exit", record.exit)
               .Add("seconds", record.seconds)
               .Text() +
           "\n";
}

ProductionLog::ProductionLog(std::string path, std::unique_ptr<AppendFile> file)
    : path_(std::move(path)), host_(HostName()), file_(std::move(file)) {}

std::unique_ptr<ProductionLog> ProductionLog::Open(const std::string& path, std::string& error) {
    std::unique_ptr<AppendFile> file = AppendFile::Open(path, error);
    if (!file) {
        return nullptr;
    }
    return std::unique_ptr<ProductionLog>(new ProductionLog(path, std::move(file)));
}

void ProductionLog::Write(const LogRecord& record) {
    const std::string line = LogLine(record, std::chrono::system_clock::now(), host_);
    const std::lock_guard lock(mutex_);
    if (std::string error; !file_->Append(line, error)) {
        std::fprintf(stderr, "pelmora-cli: %s: record of %s not written: %s\n", path_.c_str(), record.port.c_str(),
                     error.c_str());
        std::fflush(stderr);
    }
}
