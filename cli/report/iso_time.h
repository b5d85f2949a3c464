#pragma once

#include <chrono>
#include <string>

// A moment as UTC ISO 8601 with milliseconds: "2026-12-13T03:04:05.678Z".
std::string IsoUtc(std::chrono::system_clock::time_point when);
