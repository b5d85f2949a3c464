/*
 * Builds a ProductionRecord from the command line's options and a job's end, taking the outcome's
 * JSON name and exit status from its OutcomeInfo.
 */
#include "job/job_record.h"

#include <filesystem>
#include <system_error>

#include "download_outcome.h"

namespace {

// The path in UTF-8 made absolute against the working directory; as given when that fails.
std::string AbsolutePath(const std::string& utf8) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())), error);
    if (error) {
        return utf8;
    }
    // lexically_normal drops "." and ".." segments without looking at the file system.
    const std::u8string text = absolute.lexically_normal().u8string();
    return {text.begin(), text.end()};
}

}  // namespace

ProductionRecord JobRecord(const CliOptions& options, const JobEnd& end) {
    const OutcomeInfo& info = InfoOf(end.outcome);
    ProductionRecord record;
    record.image = AbsolutePath(options.image);
    record.baud = options.baud;
    record.outcome = std::string(info.jsonName);
    record.exit = info.exitStatus;
    record.bytes = end.bytes;
    record.seconds = end.seconds;
    record.jobSeconds = end.jobSeconds;
    record.transferSeconds = end.transferSeconds;
    record.started = end.started;
    // The end time is the start plus the job's seconds, converted from double to the system
    // clock's ticks, so no second clock reading is needed.
    record.ended = end.started + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(end.jobSeconds));
    return record;
}
