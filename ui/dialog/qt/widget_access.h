#pragma once

#include <QWidget>

#include "dialog.h"
#include "qt_peers.h"
#include "window_peer.h"

// The widgets behind the layer's windows, for tests that drive them.
namespace dlgqt {

inline QWidget* WidgetOf(const dlg::Wnd& wnd) { return WidgetOfPeer(wnd.Peer()); }

inline QWidget* ItemWidget(const dlg::Dialog& dialog, int id) {
    dlg::DialogPeer* peer = dialog.DialogPeerOf();
    return peer != nullptr ? WidgetOfPeer(peer->Item(id)) : nullptr;
}

}  // namespace dlgqt
