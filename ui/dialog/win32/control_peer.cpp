/*
 * Wraps a control's window handle in the layer's WindowPeer calls, and finds the handle behind any
 * peer that holds one.
 */
#include "platform/win32/wide_text_w32.h"
#include "win32_icons.h"
#include "win32_peers.h"
// commctrl.h after windows.h.
#include <commctrl.h>

namespace dlgw32 {

// Null for a null peer and for any peer that is not a HandlePeer.
HWND HandleOfPeer(dlg::WindowPeer* peer) {
    const auto* handlePeer = dynamic_cast<const HandlePeer*>(peer);
    return handlePeer != nullptr ? handlePeer->Handle() : nullptr;
}

void ControlPeer::Move(const dlg::Rect& rect, bool repaint) {
    ::MoveWindow(hwnd_, rect.left, rect.top, rect.Width(), rect.Height(), repaint ? TRUE : FALSE);
}

void ControlPeer::Show(bool visible) { ::ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

dlg::Rect ControlPeer::ClientRect() const {
    RECT rect{};
    ::GetClientRect(hwnd_, &rect);
    // A client rectangle's left and top are 0, so right and bottom are its width and height.
    return {rect.left, rect.top, rect.right, rect.bottom};
}

void ControlPeer::InsertTab(int index, std::string_view text) {
    // The wide copy must outlive the synchronous SendMessageW, because the item's text points into
    // it.
    std::wstring label = plat::WideText(text);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = label.data();
    ::SendMessageW(hwnd_, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// -1 when no tab is selected.
int ControlPeer::CurrentTab() const { return static_cast<int>(::SendMessageW(hwnd_, TCM_GETCURSEL, 0, 0)); }

void ControlPeer::SetButtonIcon(dlg::Icon icon) {
    ::SendMessageW(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(IconHandle(icon)));
}

}  // namespace dlgw32
