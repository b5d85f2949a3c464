/*
 * Builds the yield report and renders it. YieldReport sends two SQL queries through the store's
 * Select over a period, one for counts and the median, one for failures by cause, and merges both
 * into one std::map keyed by the group's text, so rows come out in key order. KeyName gives the
 * key's word for parsing and headers, KeyColumn the SQL expression that is grouped on. YieldTable,
 * YieldJson and YieldCsv only read the rows that YieldReport filled.
 */
#include "records/yield_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "report/json_line.h"

namespace {

// kNone and any unlisted value come back as "all", which ParseReportKey never matches because it
// tries only the five named keys.
const char* KeyName(ReportKey key) {
    switch (key) {
        case ReportKey::kImage: return "image";
        case ReportKey::kHost: return "host";
        case ReportKey::kPort: return "port";
        case ReportKey::kDay: return "day";
        case ReportKey::kReason: return "reason";
        case ReportKey::kNone: break;
    }
    return "all";
}

// A failure's cause: its reason, or its outcome's name when it gave none.
constexpr const char* kCause = "CASE WHEN reason = '' THEN outcome ELSE reason END";

// kNone groups on the literal 'all', so every record falls into one group of that name; kReason
// groups on kCause.
std::string KeyColumn(ReportKey key) {
    switch (key) {
        case ReportKey::kImage: return "image";
        case ReportKey::kHost: return "host";
        case ReportKey::kPort: return "port";
        case ReportKey::kDay: return "day";
        case ReportKey::kReason: return kCause;
        case ReportKey::kNone: break;
    }
    return "'all'";
}

// Copies the map to a vector and sorts it stably by count, highest first, so ties keep the map's
// alphabetical order: {bad 2, crc 5, timeout 2} becomes "crc 5, bad 2, timeout 2".
std::string Causes(const YieldRow& row) {
    std::vector<std::pair<std::string, std::uint64_t>> causes(row.causes.begin(), row.causes.end());
    std::stable_sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [cause, count] : causes) {
        text += (text.empty() ? "" : ", ") + cause + " " + std::to_string(count);
    }
    return text;
}

// Rounds to a fixed number of decimals, e.g. Fixed(95.67, 1) gives "95.7".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

// Only the five named words match; "all", an empty name or any other text gives nothing.
std::optional<ReportKey> ParseReportKey(const std::string& name) {
    for (const ReportKey key :
         {ReportKey::kImage, ReportKey::kHost, ReportKey::kPort, ReportKey::kDay, ReportKey::kReason}) {
        if (name == KeyName(key)) {
            return key;
        }
    }
    return std::nullopt;
}

bool YieldReport(RecordStore& store, const RecordPeriod& period, ReportKey key, std::vector<YieldRow>& rows,
                 std::string& error) {
    // The databases count and sort: a report over millions of records reads only its rows.
    const std::string k = KeyColumn(key);
    // The inner query ranks each record within its group by job_seconds and counts the group as n;
    // the outer one averages the one or two middle ranks. For n = 4 these are ranks 2 and 3, for n
    // = 5 both are rank 3. Boards counts records with attempt <= 1, and failed leaves out both
    // success and stopped.
    const std::string counts =
        "SELECT k, count(*) FILTER (WHERE attempt <= 1), count(*) FILTER (WHERE outcome = 'success'), "
        "count(*) FILTER (WHERE outcome NOT IN ('success', 'stopped')), "
        "count(*) FILTER (WHERE attempt <= 1 AND outcome = 'success'), "
        "avg(job_seconds) FILTER (WHERE rank IN ((n + 1) / 2, (n + 2) / 2)) "
        "FROM (SELECT " + k + " AS k, attempt, outcome, job_seconds, "
        "row_number() OVER (PARTITION BY " + k + " ORDER BY job_seconds) AS rank, "
        "count(*) OVER (PARTITION BY " + k + ") AS n FROM period) AS ranked GROUP BY k";
    std::map<std::string, YieldRow> groups;
    // Decimal text to an integer; text that is not a number reads as 0.
    const auto whole = [](const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); };
    if (!store.Select(
            period, counts,
            [&](const std::vector<std::string>& v) {
                // operator[] makes the row the first time a key is seen; column 0 is always the
                // key.
                YieldRow& row = groups[v[0]];
                row.key = v[0];
                row.boards = whole(v[1]);
                row.passed = whole(v[2]);
                row.failed = whole(v[3]);
                row.firstPass = whole(v[4]);
                row.medianJobSeconds = std::strtod(v[5].c_str(), nullptr);
            },
            error)) {
        return false;
    }
    // Uses the same key expression as the first query, so each cause count lands on the row that
    // query made; GROUP BY 1, 2 groups on the key and the cause by position.
    const std::string causes = "SELECT " + k + ", " + std::string(kCause) +
                               ", count(*) FROM period WHERE outcome NOT IN ('success', 'stopped') GROUP BY 1, 2";
    if (!store.Select(
            period, causes, [&](const std::vector<std::string>& v) { groups[v[0]].causes[v[1]] = whole(v[2]); },
            error)) {
        return false;
    }
    // Cleared only after both queries succeed, so on failure the caller's rows are left untouched.
    rows.clear();
    for (auto& [name, row] : groups) {
        rows.push_back(std::move(row));
    }
    return true;
}

// The header's key cell is the key's word uppercased. Each column is as wide as its widest cell,
// and every line has its trailing spaces trimmed.
std::string YieldTable(const std::vector<YieldRow>& rows, ReportKey key) {
    std::vector<std::vector<std::string>> cells{
        {std::string(KeyName(key)), "BOARDS", "PASSED", "FAILED", "FIRST-PASS", "MEDIAN s", "FAILURES BY CAUSE"}};
    for (char& c : cells[0][0]) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const YieldRow& row : rows) {
        cells.push_back({row.key, std::to_string(row.boards), std::to_string(row.passed), std::to_string(row.failed),
                         Fixed(100 * row.FirstPassYield(), 1) + " %", Fixed(row.medianJobSeconds, 2), Causes(row)});
    }
    std::vector<std::size_t> widths(cells[0].size(), 0);
    for (const auto& line : cells) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    std::string text;
    for (const auto& line : cells) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Columns 1 to 5 are numbers and are right-aligned; the key and the causes are
            // left-aligned.
            const bool number = i > 0 && i + 1 < line.size();
            const std::string pad(widths[i] - line[i].size(), ' ');
            // The last column gets no padding, so a short cause text leaves no spaces at the end.
            out += number ? pad + line[i] : line[i] + (i + 1 < line.size() ? pad : "");
            if (i + 1 < line.size()) {
                out += "  ";
            }
        }
        // A line of nothing but spaces trims to empty, because npos + 1 wraps to 0.
        text += out.substr(0, out.find_last_not_of(' ') + 1) + "\n";
    }
    return text;
}

std::string YieldJson(const std::vector<YieldRow>& rows, ReportKey key) {
    std::string text;
    for (const YieldRow& row : rows) {
        std::string causes = "{";
        for (const auto& [cause, count] : row.causes) {
            // The comma goes in only once causes holds more than its opening brace. Causes come
            // out in the map's alphabetical order, not by count as in the table.
            causes += (causes.size() > 1 ? "," : "") + JsonString(cause) + ":" + std::to_string(count);
        }
        std::string line = JsonLine()
                               .Add(KeyName(key), row.key)
                               .Add("boards", row.boards)
                               .Add("passed", row.passed)
                               .Add("failed", row.failed)
                               .Add("first_pass", row.firstPass)
                               .Add("first_pass_yield", row.FirstPassYield())
                               .Add("median_job_seconds", row.medianJobSeconds)
                               .Text();
        // Text() is taken to end with the object's closing brace, so inserting at size() - 1 puts
        // the failures inside it: ...,"median_job_seconds":1.5,"failures":{"crc":2}}.
        line.insert(line.size() - 1, ",\"failures\":" + causes + "}");
        text += line + "\n";
    }
    return text;
}

// A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are doubled:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

// The yield is written as a fraction with 4 decimals rather than a percentage. The failures column
// is the table's cause text, which gets quoted whenever it lists more than one cause, because it
// then holds commas.
std::string YieldCsv(const std::vector<YieldRow>& rows, ReportKey key) {
    std::string text = std::string(KeyName(key)) +
                       ",boards,passed,failed,first_pass,first_pass_yield,median_job_seconds,failures\n";
    for (const YieldRow& row : rows) {
        text += CsvField(row.key) + "," + std::to_string(row.boards) + "," + std::to_string(row.passed) + "," +
                std::to_string(row.failed) + "," + std::to_string(row.firstPass) + "," +
                Fixed(row.FirstPassYield(), 4) + "," + Fixed(row.medianJobSeconds, 3) + "," + CsvField(Causes(row)) +
                "\n";
    }
    return text;
}
