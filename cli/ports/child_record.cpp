/*
 * Turns a finished port job into a production record and offers it to RunRecords. JobRecord fills
 * the common fields from the options and the job's end, and the child run adds port, device,
 * adapter serial, size, digest and reason.
 */
#include "ports/child_record.h"

#include "job/job_record.h"

bool KeepChildRecord(RunRecords& records, const CliOptions& options, const PortChildRun& run, double seconds,
                     unsigned attempt) {
    ProductionRecord record = JobRecord(options, run.end);
    record.port = run.summary.port;
    record.device = run.device;
    record.usbSerial = run.usbSerial;
    record.size = run.size;
    record.sha256 = run.sha256;
    record.reason = run.reason;
    record.seconds = seconds;
    record.attempt = attempt;
    return records.Keep(std::move(record));
}
