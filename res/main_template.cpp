// IDD_MAIN: the main window, a fixed-size dialog filled by its tab control.
#include "dialog_templates.h"
#include "resource_ids.h"
#include "window_styles.h"

namespace res {
namespace {
using namespace style;

// clang-format off
// Laid out as the rows of a .rc file.
constexpr ControlTemplate kControls[] = {
    {IDC_TAB, ControlKind::kTabControl, "Tab1", {0, 0, 402, 313}, kChild | kVisible, 0, 0},
};

}  // namespace

const DialogTemplate kMainTemplate = {
    IDD_MAIN,
    "Pelmora V1.1",
    {0, 0, 402, 313},
    kPopup | kCaption | kSysMenu | kDsModalFrame | kVisible | kDsSetFont,
    kExAppWindow,
    {9, "宋体"},
    kControls,
    {},
};

// clang-format on

}  // namespace res
