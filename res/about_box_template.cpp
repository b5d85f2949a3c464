// IDD_ABOUTBOX: the About box.
#include "dialog_templates.h"
#include "pelmora_version.h"
#include "resource_ids.h"
#include "window_styles.h"

namespace res {
namespace {
using namespace style;

// clang-format off
// Laid out as the rows of a .rc file.
constexpr ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::kStaticIcon, "", {32, 25, 20, 20}, kChild | kVisible | kSsIcon, 0, IDR_MAINFRAME},
    {IDC_STATIC, ControlKind::kStaticText, "Pelmora V1.1 ", {68, 13, 91, 8}, kChild | kVisible | kSsLeft | kSsNoPrefix,
     0, 0},
    {IDC_STATIC, ControlKind::kStaticText, "(C) 2026 Pelmora", {71, 55, 79, 8}, kChild | kVisible | kSsLeft, 0, 0},
    {IDOK, ControlKind::kPushButton, "确定", {163, 71, 50, 14}, kChild | kVisible | kBsDefPushButton | kTabStop, 0,
     0},
    {IDC_STATIC, ControlKind::kStaticText, "版本 " PELMORA_VERSION, {73, 27, 77, 8}, kChild | kVisible | kSsLeft, 0, 0},
    {IDC_STATIC, ControlKind::kStaticText, "串口程序下载工具", {69, 41, 85, 8}, kChild | kVisible | kSsLeft, 0, 0},
};

}  // namespace

// A modal popup with a caption and a system menu, 220 by 92 dialog units. Its font is named in the
// template because of kDsSetFont. The version text is joined to its label at compile time by
// literal concatenation. The last member is an empty list of initial strings, since the box has no
// lists.
const DialogTemplate kAboutBoxTemplate = {
    IDD_ABOUTBOX,
    "关于 Pelmora",
    {0, 0, 220, 92},
    kPopup | kCaption | kSysMenu | kDsModalFrame | kDsSetFont,
    0,
    {9, "宋体"},
    kControls,
    {},
};

// clang-format on

}  // namespace res
