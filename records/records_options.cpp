/*
 * Parses the pelmora-records command line with getopt_long. Options may come anywhere, with their
 * values given as --opt=V or --opt V. The first operand names the command and the remaining
 * operands become FILEs. After parsing, the checks run in a fixed order: known command, a database
 * from --db or the environment, the FILE count for the command, and allowed option combinations.
 * The first check that fails sets error and returns nothing. Help and version skip every check.
 */
#include "records_options.h"

#include <getopt.h>

#include "pelmora_version.h"
#include "report/iso_time.h"

namespace {

// The codes start at 256, so they cannot collide with the short-option characters 'h' and 'V' that
// getopt_long returns as their own values.
enum Code { kDb = 256, kSince, kUntil, kBy, kJson, kCsv };

const option kLongOptions[] = {
    {"db", required_argument, nullptr, kDb},       {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil}, {"by", required_argument, nullptr, kBy},
    {"json", no_argument, nullptr, kJson},         {"csv", no_argument, nullptr, kCsv},
    {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The parsed time goes straight into the period field. On failure that field is empty and error
// names both the option and the rejected value.
bool TakeTime(const char* name, const char* value,
              std::optional<std::chrono::system_clock::time_point>& out, std::string& error) {
    out = ParseIsoUtc(value);
    if (!out) {
        error = std::string("invalid time '") + value + "' for --" + name +
                ": give a UTC date or time like 2026-12-13 or 2026-12-13T08:00";
        return false;
    }
    return true;
}

}  // namespace

std::optional<RecordsOptions> ParseRecordsOptions(std::span<const char* const> args, const std::string& environmentDb,
                                                  std::string& error) {
    // getopt_long needs mutable char* strings, the program name at index 0 and a null terminator.
    // The copies own those strings, so getopt_long's permutation reorders only these pointers and
    // never the caller's arguments.
    std::vector<std::string> copies{"pelmora-records"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& copy : copies) {
        argv.push_back(copy.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    RecordsOptions options;
    // With GNU getopt, optind 0 forces a full restart, so a second call starts fresh. opterr 0
    // stops getopt printing, so every message goes through error.
    optind = 0;
    opterr = 0;
    // The leading ':' makes a missing value return ':' instead of '?', which gives it its own
    // message below.
    for (int code; (code = getopt_long(argc, argv.data(), ":hV", kLongOptions, nullptr)) != -1;) {
        switch (code) {
            case kDb: options.db = optarg; break;
            case kSince:
                if (!TakeTime("since", optarg, options.period.since, error)) {
                    return std::nullopt;
                }
                break;
            case kUntil:
                if (!TakeTime("until", optarg, options.period.until, error)) {
                    return std::nullopt;
                }
                break;
            case kBy: {
                const std::optional<ReportKey> key = ParseReportKey(optarg);
                if (!key) {
                    error = std::string("invalid --by '") + optarg + "': give image, host, port, day or reason";
                    return std::nullopt;
                }
                options.by = *key;
                break;
            }
            case kJson: options.json = true; break;
            case kCsv: options.csv = true; break;
            case 'h': options.help = true; break;
            case 'V': options.version = true; break;
            case ':':
                // When --db is the last argument, optind has already moved past it, so the message
                // reads "option '--db' needs a value".
                error = std::string("option '") + argv[static_cast<std::size_t>(optind - 1)] + "' needs a value";
                return std::nullopt;
            default:
                error = std::string("unknown option '") + argv[static_cast<std::size_t>(optind - 1)] + "'";
                return std::nullopt;
        }
    }
    // Returned before any command check, so --help alone succeeds.
    if (options.help || options.version) {
        return options;
    }
    // getopt_long has moved the operands behind the options.
    std::vector<std::string> rest(argv.begin() + optind, argv.end() - 1);
    if (rest.empty()) {
        error = "no command given: import, report or export";
        return std::nullopt;
    }
    const std::string command = rest.front();
    rest.erase(rest.begin());
    if (command == "import") {
        options.command = RecordsOptions::Command::kImport;
    } else if (command == "report") {
        options.command = RecordsOptions::Command::kReport;
    } else if (command == "export") {
        options.command = RecordsOptions::Command::kExport;
    } else {
        error = "unknown command '" + command + "': give import, report or export";
        return std::nullopt;
    }
    options.files = std::move(rest);
    // --db wins over the environment. It is an error only when both are empty.
    if (options.db.empty()) {
        options.db = environmentDb;
    }
    if (options.db.empty()) {
        error = command + " needs --db URL (or PELMORA_DB)";
        return std::nullopt;
    }
    const bool import = options.command == RecordsOptions::Command::kImport;
    if (import && options.files.empty()) {
        error = "import needs at least one FILE of JSON Lines records";
        return std::nullopt;
    }
    if (!import && !options.files.empty()) {
        error = command + " takes no FILE ('" + options.files.front() + "')";
        return std::nullopt;
    }
    // Import refuses every report option, including --since and --until.
    if (import && (options.json || options.csv || options.by != ReportKey::kNone || options.period.since ||
                   options.period.until)) {
        error = "import takes only --db and FILEs";
        return std::nullopt;
    }
    // Export still accepts --since, --until and --csv.
    if (options.command == RecordsOptions::Command::kExport && (options.json || options.by != ReportKey::kNone)) {
        error = "export writes CSV only; --json and --by are for report";
        return std::nullopt;
    }
    // Checked last, so a command-specific message such as the one for import comes first.
    if (options.json && options.csv) {
        error = "--json and --csv exclude each other";
        return std::nullopt;
    }
    return options;
}

std::string RecordsVersion() { return std::string("pelmora-records ") + PELMORA_VERSION; }

// The exit statuses described here are the ones main returns.
std::string RecordsUsage() {
    return "Usage: pelmora-records import --db URL FILE...\n"
           "  or:  pelmora-records report --db URL [--since T] [--until T] [--by KEY] [--json|--csv]\n"
           "  or:  pelmora-records export --db URL [--since T] [--until T] --csv\n"
           "\n"
           "Production records of pelmora-cli in a database: SQLite (sqlite:PATH) or\n"
           "PostgreSQL (postgresql://[USER@]HOST[:PORT]/DATABASE, libpq's URI; passwords\n"
           "from PGPASSWORD or ~/.pgpass). The tables are made on first use.\n"
           "\n"
           "  import   store the records of JSON Lines files (pelmora-cli's log files),\n"
           "           each record once however often it is imported; a line that is\n"
           "           not a record is reported as FILE:LINE, the others are stored\n"
           "  report   boards, passed, failed, first-pass yield (boards that passed at\n"
           "           their first attempt), failures by cause, median job seconds\n"
           "  export   every record as CSV, for spreadsheets\n"
           "\n"
           "      --db=URL           the database; default $PELMORA_DB\n"
           "      --since=T          records that ended at or after T (UTC: 2026-12-13,\n"
           "                         2026-12-13T08:00)\n"
           "      --until=T          records that ended before T\n"
           "      --by=KEY           one row per image, host, port, day or reason\n"
           "      --json             report as JSON Lines, one object per row\n"
           "      --csv              report or export as CSV with a header\n"
           "  -h, --help             display this help and exit\n"
           "  -V, --version          output version information and exit\n"
           "\n"
           "Exit status: 0 done; 1 import: some lines were not records or a FILE could\n"
           "not be read (the others were stored); 2 usage error, or the database\n"
           "could not be opened or failed.\n";
}
