/*
 * Writes and reads UTC ISO 8601 times. IsoUtc writes one fixed-width form with milliseconds.
 * ParseIsoUtc reads a date with an optional time, optional seconds and fraction, and an optional
 * Z, moving one cursor through Digits and Expect and failing on anything left over.
 */
#include "report/iso_time.h"

#include <cstdio>
#include <string>

std::string IsoUtc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Flooring instead of truncating keeps times before the epoch correct, and the time of day
    // never goes negative.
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

namespace {

// Reads exactly `width` digits at `at`.
bool Digits(std::string_view text, std::size_t& at, std::size_t width, int& value) {
    // The length is checked before any digit is read; on a non-digit the cursor is left partly
    // advanced, but every caller then gives up.
    if (at + width > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < width; ++i, ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseIsoUtc(std::string_view text) {
    using namespace std::chrono;
    std::size_t at = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(text, at, 4, y) || !Expect(text, at, '-') || !Digits(text, at, 2, mo) || !Expect(text, at, '-') ||
        !Digits(text, at, 2, d)) {
        return std::nullopt;
    }
    // ok() rejects dates that do not exist, such as 2026-02-30.
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!date.ok()) {
        return std::nullopt;
    }
    long long micros = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        if (!Digits(text, at, 2, h) || !Expect(text, at, ':') || !Digits(text, at, 2, mi)) {
            return std::nullopt;
        }
        if (Expect(text, at, ':')) {
            if (!Digits(text, at, 2, s)) {
                return std::nullopt;
            }
            if (Expect(text, at, '.')) {
                // The first fraction digit is worth 100000 µs, so ".678" gives 678000. Past the
                // sixth digit the scale is 0, so further digits are read but add nothing.
                long long scale = 100000;
                const std::size_t first = at;
                for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
                    micros += (text[at] - '0') * scale;
                    scale /= 10;
                }
                if (at == first) {
                    return std::nullopt;
                }
            }
        }
        // 60 seconds is accepted, and adding it rolls over into the next minute.
        if (h > 23 || mi > 59 || s > 60) {
            return std::nullopt;
        }
    }
    // The Z is optional, so "2026-12-13Z" also reads; any other trailing text fails the check that
    // follows.
    Expect(text, at, 'Z');
    if (at != text.size()) {
        return std::nullopt;
    }
    return sys_days(date) + hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
}
