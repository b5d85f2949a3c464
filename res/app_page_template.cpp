// IDD_APP_PAGE: the Application page. Template order is the tab order.
#include "dialog_templates.h"
#include "resource_ids.h"
#include "window_styles.h"

namespace res {
namespace {
using namespace style;

// clang-format off
// Laid out as the rows of a .rc file.
constexpr ControlTemplate kControls[] = {
    {IDC_STATUS, ControlKind::kStaticText, "", {15, 169, 268, 16},
     kChild | kVisible | kSsLeft | kSsCenterImage | kGroup, kExClientEdge, 0},
    {IDC_STATIC, ControlKind::kGroupBox, "Select files to download", {13, 22, 276, 81},
     kChild | kVisible | kBsGroupBox, 0, 0},
    {IDC_CHECK_APP, ControlKind::kCheckBox, "Application", {19, 53, 50, 14},
     kChild | kVisible | kBsAutoCheckBox | kTabStop, kExClientEdge, 0},
    {IDC_EDIT_APP, ControlKind::kEdit, "", {73, 53, 190, 14},
     kChild | kVisible | kEsLeft | kEsAutoHScroll | kBorder | kTabStop, 0, 0},
    {IDC_BTN_APP, ControlKind::kPushButton, "App", {266, 53, 19, 14},
     kChild | kVisible | kBsPushButton | kBsIcon | kTabStop, 0, 0},
    {IDC_BTN_RUN, ControlKind::kPushButton, "Run", {67, 123, 37, 22},
     kChild | kVisible | kBsPushButton | kBsIcon | kTabStop, 0, 0},
    {IDC_BTN_STOP, ControlKind::kPushButton, "Stop", {197, 123, 37, 22},
     kChild | kVisible | kBsPushButton | kBsIcon | kTabStop, 0, 0},
};

}  // namespace

// A captionless child page, 302 by 237 dialog units, the same size as the Comm page template. It
// shows no title of its own and sets its own font through kDsSetFont. IDC_STATUS comes first and
// carries kGroup, so it starts the first group. The empty last member gives the page no initial
// list strings.
const DialogTemplate kAppPageTemplate = {
    IDD_APP_PAGE,
    "",
    {0, 0, 302, 237},
    kChild | kDsSetFont,
    0,
    {10, "System"},
    kControls,
    {},
};

// clang-format on

}  // namespace res
