#pragma once

#include <cstdint>

// Window and control styles of the templates, with the values Win32 gives
// them, so one template describes the window to every toolkit. The names
// differ from windows.h's macros so that both can be in scope.
namespace res::style {

inline constexpr std::uint32_t kPopup = 0x80000000;
inline constexpr std::uint32_t kChild = 0x40000000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kCaption = 0x00C00000;
inline constexpr std::uint32_t kBorder = 0x00800000;
inline constexpr std::uint32_t kVScroll = 0x00200000;
inline constexpr std::uint32_t kSysMenu = 0x00080000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kTabStop = 0x00010000;

inline constexpr std::uint32_t kDsSetFont = 0x0040;
inline constexpr std::uint32_t kDsModalFrame = 0x0080;

inline constexpr std::uint32_t kSsLeft = 0x0000;
inline constexpr std::uint32_t kSsIcon = 0x0003;
inline constexpr std::uint32_t kSsNoPrefix = 0x0080;
inline constexpr std::uint32_t kSsCenterImage = 0x0200;

inline constexpr std::uint32_t kBsPushButton = 0x0000;
inline constexpr std::uint32_t kBsDefPushButton = 0x0001;
inline constexpr std::uint32_t kBsAutoCheckBox = 0x0003;
inline constexpr std::uint32_t kBsGroupBox = 0x0007;
inline constexpr std::uint32_t kBsIcon = 0x0040;

inline constexpr std::uint32_t kEsLeft = 0x0000;
inline constexpr std::uint32_t kEsAutoHScroll = 0x0080;

inline constexpr std::uint32_t kCbsDropDownList = 0x0003;

inline constexpr std::uint32_t kExClientEdge = 0x00000200;
inline constexpr std::uint32_t kExAppWindow = 0x00040000;

}  // namespace res::style
