#pragma once

#include <cstdint>
#include <string>

#include "dialog_template.h"

// Window styles as a resource script writes them: windows.h names joined by
// '|', with any bit that has no name here as a hexadecimal number.
std::string DialogStyleText(std::uint32_t style);
std::string ControlStyleText(res::ControlKind kind, std::uint32_t style);
std::string ExStyleText(std::uint32_t exStyle);
