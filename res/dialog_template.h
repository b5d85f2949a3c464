#pragma once

#include <cstdint>
#include <span>

// A dialog as data: what a resource compiler would read from a .rc file.
// Every backend builds its windows from these, so a control's place, text
// and style are written once. Texts are UTF-8.
namespace res {

// A rectangle in dialog units of the template's font: x units are a quarter
// of the font's average character width, y units an eighth of its height.
struct DluRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

enum class ControlKind : std::uint8_t {
    kStaticText,
    kStaticIcon,
    kGroupBox,
    kCheckBox,
    kEdit,
    kPushButton,
    kDropDownList,
    kTabControl,
};

// The Win32 window class that makes a control of this kind.
constexpr const char* Win32ClassOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::kStaticText:
    case ControlKind::kStaticIcon: return "Static";
    case ControlKind::kGroupBox:
    case ControlKind::kCheckBox:
    case ControlKind::kPushButton: return "Button";
    case ControlKind::kEdit: return "Edit";
    case ControlKind::kDropDownList: return "ComboBox";
    case ControlKind::kTabControl: return "SysTabControl32";
    }
    return "";
}

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    DluRect rect;
    std::uint32_t style;  // res::style bits
    std::uint32_t exStyle;
    int iconId;  // the icon a static icon shows, 0 for none
};

struct FontSpec {
    int pointSize;
    const char* face;
};

// One string that a list gets when the dialog's window is made, in order.
struct ListItem {
    int controlId;
    const char* text;
};

struct DialogTemplate {
    int id;
    const char* title;
    DluRect rect;
    std::uint32_t style;
    std::uint32_t exStyle;
    FontSpec font;
    std::span<const ControlTemplate> controls;
    std::span<const ListItem> listItems;
};

// The program's dialog template with this id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace res
