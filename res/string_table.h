#pragma once

#include <string_view>

namespace res {

// The text of a string resource, UTF-8; empty when there is no such string.
std::string_view LoadResString(int id);

}  // namespace res
