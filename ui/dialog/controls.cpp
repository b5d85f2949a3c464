/*
 * Tab and button wrappers forward to their bound peer. While unbound they do nothing, and
 * GetCurSel returns -1.
 */
#include "controls.h"

#include "window_peer.h"

namespace dlg {

void TabCtrl::InsertItem(int index, std::string_view text) {
    if (Peer() != nullptr) {
        Peer()->InsertTab(index, text);
    }
}

int TabCtrl::GetCurSel() const { return Peer() != nullptr ? Peer()->CurrentTab() : -1; }

void Button::SetIcon(Icon icon) {
    if (Peer() != nullptr) {
        Peer()->SetButtonIcon(icon);
    }
}

}  // namespace dlg
