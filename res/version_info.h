#pragma once

#include <cstdint>

#include "pelmora_version.h"

// Spells a version number as text, for the resource's "1, 0, 0, 1" form.
#define PELMORA_VERSION_TEXT_(n) #n
#define PELMORA_VERSION_TEXT(n) PELMORA_VERSION_TEXT_(n)

// The version block: what the system shows as the program's name and version.
// The numbers come from the project's version, like every program's --version.
namespace res::version {

inline constexpr std::uint16_t kFileVersion[4] = {PELMORA_VERSION_MAJOR, PELMORA_VERSION_MINOR, PELMORA_VERSION_PATCH,
                                                  PELMORA_VERSION_TWEAK};
inline constexpr const char* kVersionText = PELMORA_VERSION;
// The form of the text entries of the Win32 version resource.
inline constexpr const char* kVersionEntry = PELMORA_VERSION_TEXT(PELMORA_VERSION_MAJOR) ", " PELMORA_VERSION_TEXT(
    PELMORA_VERSION_MINOR) ", " PELMORA_VERSION_TEXT(PELMORA_VERSION_PATCH) ", " PELMORA_VERSION_TEXT(PELMORA_VERSION_TWEAK);
inline constexpr const char* kProductName = "Pelmora";
inline constexpr const char* kInternalName = "Pelmora";
inline constexpr const char* kCompanyName = "";
// Chinese (PRC), texts in Unicode.
inline constexpr std::uint16_t kLanguage = 0x0804;
inline constexpr std::uint16_t kCodePage = 1200;

}  // namespace res::version
