#include "records/yield_report.h"

#include <algorithm>
#include <cstdio>

#include "records/iso_time.h"
#include "report/json_line.h"

namespace {

constexpr const char* kSuccess = "success";
constexpr const char* kStopped = "stopped";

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

std::string CauseOf(const ProductionRecord& r) { return r.reason.empty() ? r.outcome : r.reason; }

std::string KeyOf(const ProductionRecord& r, ReportKey key) {
    switch (key) {
        case ReportKey::kImage: return r.image;
        case ReportKey::kHost: return r.host;
        case ReportKey::kPort: return r.port;
        case ReportKey::kDay: return IsoUtc(r.ended).substr(0, 10);
        case ReportKey::kReason: return CauseOf(r);
        case ReportKey::kNone: break;
    }
    return "all";
}

std::string Causes(const YieldRow& row) {
    std::vector<std::pair<std::string, std::uint64_t>> causes(row.causes.begin(), row.causes.end());
    std::stable_sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [cause, count] : causes) {
        text += (text.empty() ? "" : ", ") + cause + " " + std::to_string(count);
    }
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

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
    std::map<std::string, YieldRow> groups;
    std::map<std::string, std::vector<double>> times;
    const bool ok = store.Scan(
        period,
        [&](const ProductionRecord& r) {
            const std::string k = KeyOf(r, key);
            YieldRow& row = groups[k];
            const bool success = r.outcome == kSuccess;
            row.boards += r.attempt <= 1 ? 1 : 0;
            row.firstPass += r.attempt <= 1 && success ? 1 : 0;
            if (success) {
                ++row.passed;
            } else if (r.outcome != kStopped) {
                ++row.failed;
                ++row.causes[CauseOf(r)];
            }
            times[k].push_back(r.jobSeconds);
        },
        error);
    if (!ok) {
        return false;
    }
    rows.clear();
    for (auto& [k, row] : groups) {
        row.key = k;
        std::vector<double>& t = times[k];
        const std::size_t middle = t.size() / 2;
        std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(middle), t.end());
        row.medianJobSeconds = t[middle];
        if (t.size() % 2 == 0) {
            row.medianJobSeconds =
                (row.medianJobSeconds + *std::max_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(middle))) / 2;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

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
            const bool number = i > 0 && i + 1 < line.size();
            const std::string pad(widths[i] - line[i].size(), ' ');
            out += number ? pad + line[i] : line[i] + (i + 1 < line.size() ? pad : "");
            if (i + 1 < line.size()) {
                out += "  ";
            }
        }
        text += out.substr(0, out.find_last_not_of(' ') + 1) + "\n";
    }
    return text;
}

std::string YieldJson(const std::vector<YieldRow>& rows, ReportKey key) {
    std::string text;
    for (const YieldRow& row : rows) {
        std::string causes = "{";
        for (const auto& [cause, count] : row.causes) {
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
        line.insert(line.size() - 1, ",\"failures\":" + causes + "}");
        text += line + "\n";
    }
    return text;
}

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
