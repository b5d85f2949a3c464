#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// A moment as UTC ISO 8601 with milliseconds: "2026-12-13T03:04:05.678Z". In
// this one form the texts sort as the times do, which the records' SQLite
// tables rely on.
std::string IsoUtc(std::chrono::system_clock::time_point when);

// "2026-12-13", "2026-12-13T15:04", "2026-12-13 15:04:05", with seconds'
// fractions and a trailing "Z" or not: all read as UTC. Nothing for any other text.
std::optional<std::chrono::system_clock::time_point> ParseIsoUtc(std::string_view text);
