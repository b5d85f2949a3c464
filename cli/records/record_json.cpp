/*
 * Turns one JSON log line into a ProductionRecord, field by field, through a small reader that
 * checks each value's type and range and writes the first problem into the caller's error string.
 * ParseRecordJson runs the reads as one short-circuit chain, so it stops at the first bad field.
 * It then fills in what older lines lack: an attempt of 1, a start time worked back from the
 * durations, and a run id hashed from the line's own bytes. The caller's record is replaced only
 * when every check passes.
 */
#include "records/record_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "job/sha256.h"
#include "report/iso_time.h"

namespace {

using nlohmann::json;

// Reads the fields of one line; each knows whether it must be there.
class Fields {
public:
    // Keeps references to both, so it must not outlive the parsed object or the error string.
    Fields(const json& object, std::string& error) : object_(object), error_(error) {}

    // A missing or null field leaves out unchanged; the result is then true unless Find has just
    // set the required-field error.
    bool Text(const char* name, std::string& out, bool required = false) {
        const json* value = Find(name, required);
        if (value == nullptr) {
            return error_.empty();
        }
        if (!value->is_string()) {
            return Fail(name, "expected a string");
        }
        out = value->get<std::string>();
        return true;
    }

    template <typename Whole>
    bool Count(const char* name, Whole& out, bool required = false) {
        const json* value = Find(name, required);
        if (value == nullptr) {
            return error_.empty();
        }
        // Rejects non-integers, negatives and anything above Whole's maximum before converting, so
        // the cast below cannot wrap.
        if (!value->is_number_integer() || value->get<long long>() < 0 ||
            value->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<Whole>::max())) {
            return Fail(name, "expected a whole number from 0");
        }
        out = static_cast<Whole>(value->get<unsigned long long>());
        return true;
    }

    // Always required, unlike the other readers.
    bool Status(const char* name, int& out) {
        const json* value = Find(name, true);
        if (value == nullptr) {
            return false;
        }
        if (!value->is_number_integer() || value->get<long long>() < 0 || value->get<long long>() > 255) {
            return Fail(name, "expected an exit status from 0 to 255");
        }
        out = value->get<int>();
        return true;
    }

    // Never required; NaN, infinity and negative values are refused.
    bool Seconds(const char* name, double& out) {
        const json* value = Find(name, false);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < 0) {
            return Fail(name, "expected seconds from 0");
        }
        out = value->get<double>();
        return true;
    }

    bool Time(const char* name, std::chrono::system_clock::time_point& out, bool required) {
        std::string text;
        if (!Text(name, text, required)) {
            return false;
        }
        // An optional time that is absent or given as empty text leaves out unchanged.
        if (text.empty() && !required) {
            return true;
        }
        const auto when = ParseIsoUtc(text);
        if (!when) {
            return Fail(name, "expected a UTC time like 2026-12-13T15:04:05.123Z");
        }
        out = *when;
        return true;
    }

private:
    const json* Find(const char* name, bool required) {
        const auto it = object_.find(name);
        // Null counts as absent, so optional fields may be written as null.
        if (it == object_.end() || it->is_null()) {
            if (required) {
                error_ = std::string("field '") + name + "' missing";
            }
            return nullptr;
        }
        return &*it;
    }

    bool Fail(const char* name, const char* what) {
        error_ = std::string("field '") + name + "': " + what;
        return false;
    }

    const json& object_;
    std::string& error_;
};

}  // namespace

bool ParseRecordJson(std::string_view line, ProductionRecord& record, std::string& error) {
    error.clear();
    // Parses without exceptions: bad syntax gives a discarded value instead of throwing.
    const json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        error = "not a JSON object";
        return false;
    }
    ProductionRecord r;
    Fields f(object, error);
    // Each reader is reached with error still empty, because the chain stops at the first false.
    if (!f.Time("time", r.ended, true) || !f.Text("host", r.host) || !f.Text("port", r.port, true) ||
        !f.Text("device", r.device) || !f.Text("usb_serial", r.usbSerial) || !f.Text("image", r.image, true) ||
        !f.Count("size", r.size) || !f.Text("sha256", r.sha256) || !f.Text("outcome", r.outcome, true) ||
        !f.Status("exit", r.exit) || !f.Seconds("seconds", r.seconds) || !f.Text("run_id", r.runId) ||
        !f.Count("seq", r.sequence) || !f.Text("version", r.version) || !f.Count("baud", r.baud) ||
        !f.Text("reason", r.reason) || !f.Count("bytes", r.bytes) || !f.Count("attempt", r.attempt) ||
        !f.Seconds("job_seconds", r.jobSeconds) || !f.Seconds("transfer_seconds", r.transferSeconds) ||
        !f.Time("started", r.started, false)) {
        return false;
    }
    if (r.outcome.empty()) {
        error = "field 'outcome' is empty";
        return false;
    }
    // An attempt of 0 is read as the first attempt.
    if (r.attempt == 0) {
        r.attempt = 1;
    }
    // Only a line with no started key gets one derived: ended minus job_seconds, or minus seconds
    // when job_seconds is not above 0; ended 15:04:05 with job_seconds 12.5 gives 15:03:52.5.
    if (!object.contains("started")) {
        r.started = r.ended - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(r.jobSeconds > 0 ? r.jobSeconds : r.seconds));
    }
    // The id is the SHA-256 of the exact line text, so rereading the same line yields the same
    // (run id, 0) key and stores it once; a line differing by one byte becomes a different record.
    if (r.runId.empty()) {
        Sha256 digest;
        const auto bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        digest.Update({bytes, line.size()});
        r.runId = "line-" + digest.HexDigest();
        r.sequence = 0;
    }
    record = std::move(r);
    return true;
}
