#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

// The arguments of the job for one of several ports: this program again,
// on that port alone, reporting in JSON Lines.
std::vector<std::string> JobArguments(const CliOptions& options, const std::string& port,
                                      std::optional<std::uint32_t> waitMs);

// The arguments of the watch that ends when the board on `port` has gone,
// silent for `silentMs` already.
std::vector<std::string> UntilGoneArguments(const CliOptions& options, const std::string& port, std::uint32_t silentMs);
