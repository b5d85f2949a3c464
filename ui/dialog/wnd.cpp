#include "wnd.h"

#include "window_peer.h"

namespace dlg {

void Wnd::Attach(WindowPeer* peer, Dialog* owner) {
    peer_ = peer;
    owner_ = owner;
}

void Wnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    if (peer_ != nullptr) {
        peer_->Move(Rect{x, y, x + width, y + height}, repaint);
    }
}

void Wnd::ShowWindow(ShowCommand command) {
    if (peer_ != nullptr) {
        peer_->Show(command == ShowCommand::kShow);
    }
}

void Wnd::GetClientRect(Rect* rect) const { *rect = peer_ != nullptr ? peer_->ClientRect() : Rect{}; }

}  // namespace dlg
