/*
 * Lets a paint handler draw through the dialog's paint surface; with no peer, or outside a paint
 * message where BeginPaint gives none, every call does nothing.
 */
#include "paint_dc.h"

#include "dialog.h"
#include "window_peer.h"

namespace dlg {

PaintDC::PaintDC(Dialog& dialog) {
    if (DialogPeer* peer = dialog.DialogPeerOf()) {
        // Taken once for the object's lifetime, so one PaintDC should live only inside one paint
        // handler.
        surface_ = peer->BeginPaint();
    }
}

PaintDC::~PaintDC() = default;

void PaintDC::EraseIconBackground() {
    if (surface_) {
        surface_->EraseIconBackground();
    }
}

void PaintDC::DrawIcon(int x, int y, Icon icon) {
    if (surface_) {
        surface_->DrawIcon(Point{x, y}, icon);
    }
}

}  // namespace dlg
