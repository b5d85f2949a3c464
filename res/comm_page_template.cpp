// IDD_COMM_PAGE: the Comm Setting page, with the initial strings of its lists.
#include <iterator>

#include "dialog_templates.h"
#include "resource_ids.h"
#include "window_styles.h"

namespace res {
namespace {
using namespace style;

// clang-format off
// Laid out as the rows of a .rc file.
constexpr std::uint32_t kListStyle = kChild | kVisible | kCbsDropDownList | kVScroll | kTabStop;

constexpr ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Comm Settings", {15, 23, 271, 130}, kChild | kVisible | kBsGroupBox, 0, 0},
    {IDC_STATIC, ControlKind::kStaticText, "Serial Port", {36, 63, 35, 8}, kChild | kVisible | kSsLeft | kGroup, 0,
     0},
    {IDC_STATIC, ControlKind::kGroupBox, "Serial Port Setting", {96, 39, 114, 67}, kChild | kVisible | kBsGroupBox,
     0, 0},
    {IDC_STATIC, ControlKind::kStaticText, "Port", {111, 57, 24, 12}, kChild | kVisible | kSsLeft | kGroup, 0, 0},
    {IDC_STATIC, ControlKind::kStaticText, "Baud", {111, 77, 24, 12}, kChild | kVisible | kSsLeft | kGroup, 0, 0},
    {IDC_COMBO_PORT, ControlKind::kDropDownList, "", {137, 55, 44, 54}, kListStyle, 0, 0},
    {IDC_COMBO_BAUD, ControlKind::kDropDownList, "", {137, 75, 44, 60}, kListStyle, 0, 0},
    // Only where COM names are mapped to devices: which device the chosen
    // name opens on this machine; two lines, for long paths.
    {IDC_PORT_DEVICE, ControlKind::kStaticText, "", {36, 114, 240, 24},
     kChild | kVisible | kSsLeft | kSsNoPrefix, 0, 0},
};

// The page as the template has it: every control but the device line.
constexpr std::size_t kTemplateControls = std::size(kControls) - 1;

constexpr ListItem kListItems[] = {
    {IDC_COMBO_PORT, "COM1"},   {IDC_COMBO_PORT, "COM2"},   {IDC_COMBO_PORT, "COM3"},
    {IDC_COMBO_PORT, "COM4"},   {IDC_COMBO_PORT, "COM5"},   {IDC_COMBO_PORT, "COM6"},
    {IDC_COMBO_PORT, "COM7"},   {IDC_COMBO_PORT, "COM8"},   {IDC_COMBO_PORT, "COM9"},
    {IDC_COMBO_PORT, "COM10"},  {IDC_COMBO_PORT, "COM11"},  {IDC_COMBO_PORT, "COM12"},
    {IDC_COMBO_PORT, "COM13"},  {IDC_COMBO_PORT, "COM14"},  {IDC_COMBO_PORT, "COM15"},
    {IDC_COMBO_PORT, "COM16"},  {IDC_COMBO_PORT, "COM17"},  {IDC_COMBO_PORT, "COM18"},
    {IDC_COMBO_PORT, "COM19"},  {IDC_COMBO_PORT, "COM20"},  {IDC_COMBO_BAUD, "9600"},
    {IDC_COMBO_BAUD, "14400"},  {IDC_COMBO_BAUD, "19200"},  {IDC_COMBO_BAUD, "28800"},
    {IDC_COMBO_BAUD, "38400"},  {IDC_COMBO_BAUD, "57600"},  {IDC_COMBO_BAUD, "115200"},
    {IDC_COMBO_BAUD, "230400"},
};

constexpr DialogTemplate CommPage(std::span<const ControlTemplate> controls) {
    return {IDD_COMM_PAGE, "", {0, 0, 302, 237}, kChild | kDsSetFont, 0, {10, "System"}, controls, kListItems};
}

}  // namespace

const DialogTemplate kCommPageTemplate = CommPage(std::span(kControls).first(kTemplateControls));
const DialogTemplate kMappedCommPageTemplate = CommPage(kControls);

// clang-format on

}  // namespace res
