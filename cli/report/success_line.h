#pragma once

#include <cstdint>
#include <string>

// "65536 bytes in 2.9 s (22.6 KiB/s)": what a successful download moved,
// and how long its transfer took from the first chunk to the confirmation.
std::string SuccessText(std::uint64_t bytes, double seconds);
