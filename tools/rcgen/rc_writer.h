#pragma once

#include <optional>
#include <string>

// Writes the program's Win32 resource script from the resource data in res/:
// the dialog templates, the list contents of the Comm Setting page, the
// icons, the string table and the version block. Texts are in code page 936,
// as the script's #pragma says. Nothing when a text has no form in code
// page 936, or one that a resource compiler would misread.
std::optional<std::string> WriteResourceScript();
