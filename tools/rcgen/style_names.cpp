/*
 * Turns a numeric dialog, control or extended style into the text a resource script writes. Each
 * function takes the named bits out of the value one table at a time and joins their names with "
 * | ". Finish then adds any bits left over as a hexadecimal number. Control styles first match
 * their low bits, which hold one type rather than separate flags, against the type names for the
 * control's kind, and only then take flags and generic window bits.
 */
#include "style_names.h"

#include <cstdio>
#include <span>

#include "window_styles.h"

namespace {
namespace style = res::style;

struct Name {
    std::uint32_t bits;
    const char* name;
};

constexpr Name kWindowStyles[] = {
    {style::kPopup, "WS_POPUP"},     {style::kChild, "WS_CHILD"},   {style::kVisible, "WS_VISIBLE"},
    {style::kCaption, "WS_CAPTION"}, {style::kBorder, "WS_BORDER"}, {style::kVScroll, "WS_VSCROLL"},
    {style::kSysMenu, "WS_SYSMENU"}, {style::kGroup, "WS_GROUP"},   {style::kTabStop, "WS_TABSTOP"},
};

constexpr Name kDialogStyles[] = {
    {style::kDsSetFont, "DS_SETFONT"},
    {style::kDsModalFrame, "DS_MODALFRAME"},
};

constexpr Name kExStyles[] = {
    {style::kExClientEdge, "WS_EX_CLIENTEDGE"},
    {style::kExAppWindow, "WS_EX_APPWINDOW"},
};

// The low bits of a static, button or list style hold a type, not flags.
struct TypedStyles {
    std::uint32_t typeMask;
    std::span<const Name> types;
    std::span<const Name> flags;
};

constexpr Name kStaticTypes[] = {{style::kSsLeft, "SS_LEFT"}, {style::kSsIcon, "SS_ICON"}};
constexpr Name kStaticFlags[] = {{style::kSsNoPrefix, "SS_NOPREFIX"}, {style::kSsCenterImage, "SS_CENTERIMAGE"}};
constexpr Name kButtonTypes[] = {{style::kBsPushButton, "BS_PUSHBUTTON"},
                                 {style::kBsDefPushButton, "BS_DEFPUSHBUTTON"},
                                 {style::kBsAutoCheckBox, "BS_AUTOCHECKBOX"},
                                 {style::kBsGroupBox, "BS_GROUPBOX"}};
constexpr Name kButtonFlags[] = {{style::kBsIcon, "BS_ICON"}};
constexpr Name kEditTypes[] = {{style::kEsLeft, "ES_LEFT"}};
constexpr Name kEditFlags[] = {{style::kEsAutoHScroll, "ES_AUTOHSCROLL"}};
constexpr Name kListTypes[] = {{style::kCbsDropDownList, "CBS_DROPDOWNLIST"}};

// Type masks by kind: statics use the low five bits, buttons the low four, edits and drop-down
// lists the low two. Tab controls have no typed part, so all their bits go through the
// window-style table.
TypedStyles TypedStylesOf(res::ControlKind kind) {
    switch (kind) {
    case res::ControlKind::kStaticText:
    case res::ControlKind::kStaticIcon: return {0x1F, kStaticTypes, kStaticFlags};
    case res::ControlKind::kGroupBox:
    case res::ControlKind::kCheckBox:
    case res::ControlKind::kPushButton: return {0x0F, kButtonTypes, kButtonFlags};
    case res::ControlKind::kEdit: return {0x03, kEditTypes, kEditFlags};
    case res::ControlKind::kDropDownList: return {0x03, kListTypes, {}};
    case res::ControlKind::kTabControl: return {0, {}, {}};
    }
    // Reached only for a value outside the listed kinds, which is then treated like a tab control.
    return {0, {}, {}};
}

// The separator goes only between names, so the first name has none.
void Join(std::string& text, const char* name) {
    if (!text.empty()) {
        text += " | ";
    }
    text += name;
}

// Names the bits of `names` found in `bits`, and clears them there.
void TakeFlags(std::string& text, std::uint32_t& bits, std::span<const Name> names) {
    for (const Name& n : names) {
        // A zero-valued entry would match every style, so it is skipped. Clearing the matched bits
        // means a later table cannot name them again: a bit that two tables share is named by the
        // first one only.
        if ((bits & n.bits) == n.bits && n.bits != 0) {
            Join(text, n.name);
            bits &= ~n.bits;
        }
    }
}

std::string Finish(std::string text, std::uint32_t rest) {
    // Example: "WS_CHILD" with rest 0x20 gives "WS_CHILD | 0x20". Empty text with rest 0 gives
    // "0x0", so the result is never empty.
    if (rest != 0 || text.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%X", rest);
        Join(text, number);
    }
    return text;
}

}  // namespace

std::string DialogStyleText(std::uint32_t style) {
    std::string text;
    // Dialog-specific names are taken before the generic window names.
    TakeFlags(text, style, kDialogStyles);
    TakeFlags(text, style, kWindowStyles);
    return Finish(std::move(text), style);
}

std::string ControlStyleText(res::ControlKind kind, std::uint32_t style) {
    const TypedStyles typed = TypedStylesOf(kind);
    std::string text;
    if (typed.typeMask != 0) {
        for (const Name& n : typed.types) {
            // The whole masked value must equal one type. If no type matches, the type bits stay
            // set for the flag tables or the hexadecimal remainder; the first match wins.
            if ((style & typed.typeMask) == n.bits) {
                Join(text, n.name);
                style &= ~typed.typeMask;
                break;
            }
        }
    }
    // Kind-specific flags come before generic window bits, so a bit in both tables is named here.
    TakeFlags(text, style, typed.flags);
    TakeFlags(text, style, kWindowStyles);
    return Finish(std::move(text), style);
}

std::string ExStyleText(std::uint32_t exStyle) {
    std::string text;
    TakeFlags(text, exStyle, kExStyles);
    return Finish(std::move(text), exStyle);
}
