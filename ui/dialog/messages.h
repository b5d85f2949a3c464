#pragma once

#include <cstdint>

// The messages that reach a dialog's handlers. Codes and command ids carry
// their Win32 values, so a Win32 backend passes them through unchanged.
namespace dlg {

enum class MessageKind : std::uint8_t {
    kCommand,     // a control's command notification (BN_CLICKED, CBN_SELCHANGE)
    kNotify,      // a control's WM_NOTIFY notification (TCN_SELCHANGE)
    kSysCommand,  // a system-menu command
    kPaint,
    kQueryDragIcon,  // the icon to drag a minimised window with
    kShowWindow,     // the window is about to be shown or hidden
    kDestroy,        // the window is about to be destroyed; its controls still exist
};

inline constexpr int kBnClicked = 0;
inline constexpr int kCbnSelchange = 1;
inline constexpr int kTcnSelchange = -551;

inline constexpr unsigned kScClose = 0xF060;

// The header of a WM_NOTIFY notification.
struct NotifyHeader {
    int idFrom = 0;
    int code = 0;
};

struct Message {
    MessageKind kind = MessageKind::kCommand;
    int controlId = 0;         // kCommand, kNotify: the control
    int code = 0;              // kCommand, kNotify: the notification code
    unsigned command = 0;      // kSysCommand: the command id
    long lParam = 0;           // kSysCommand: the message's second parameter
    bool show = false;         // kShowWindow
    std::intptr_t result = 0;  // kNotify's result; kQueryDragIcon: the icon's resource id
};

}  // namespace dlg
