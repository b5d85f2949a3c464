#pragma once

#include <cstdint>

// The version block: what the system shows as the program's name and version.
namespace res::version {

inline constexpr std::uint16_t kFileVersion[4] = {1, 0, 0, 1};
inline constexpr const char* kVersionText = "1.0.0.1";
// The form of the text entries of the Win32 version resource.
inline constexpr const char* kVersionEntry = "1, 0, 0, 1";
inline constexpr const char* kProductName = "Pelmora";
inline constexpr const char* kInternalName = "Pelmora";
inline constexpr const char* kCompanyName = "";
// Chinese (PRC), texts in Unicode.
inline constexpr std::uint16_t kLanguage = 0x0804;
inline constexpr std::uint16_t kCodePage = 1200;

}  // namespace res::version
