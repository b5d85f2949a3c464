/*
 * Writes records as CSV: first a header built from the shared column list, then one line per
 * record, as the store's Scan passes each to the callback, so only one line is held at a time. The
 * header is written even if the scan then fails, and the result is Scan's own.
 */
#include "records/export_csv.h"

#include <charconv>

#include "report/iso_time.h"
#include "records/schema.h"
#include "records/yield_report.h"

namespace {

// Gives the shortest text that reads back as the same double, or "0" if to_chars fails.
std::string Number(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

bool ExportCsv(RecordStore& store, const RecordPeriod& period, std::FILE* out, std::string& error) {
    std::string header = kRecordColumns;
    // A column list "run_id, seq" becomes the header "run_id,seq".
    std::erase(header, ' ');
    std::fprintf(out, "%s\n", header.c_str());
    return store.Scan(
        period,
        [&](const ProductionRecord& r) {
            // The order of fields here must stay that of kRecordColumns, or values land under the
            // wrong header.
            const std::string line =
                CsvField(r.runId) + "," + std::to_string(r.sequence) + "," + IsoUtc(r.started) + "," +
                IsoUtc(r.ended) + "," + CsvField(r.host) + "," + CsvField(r.version) + "," + CsvField(r.port) + "," +
                CsvField(r.device) + "," + CsvField(r.usbSerial) + "," + CsvField(r.image) + "," +
                std::to_string(r.size) + "," + CsvField(r.sha256) + "," + std::to_string(r.baud) + "," +
                CsvField(r.outcome) + "," + std::to_string(r.exit) + "," + CsvField(r.reason) + "," +
                std::to_string(r.bytes) + "," + std::to_string(r.attempt) + "," + Number(r.seconds) + "," +
                Number(r.jobSeconds) + "," + Number(r.transferSeconds) + "\n";
            std::fputs(line.c_str(), out);
        },
        error);
}
