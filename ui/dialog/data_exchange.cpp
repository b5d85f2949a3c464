/*
 * Moves values between bound members and the dialog's controls through the dialog's peer: reading
 * when saving, writing otherwise. Control instead binds a member control to the item once.
 */
#include "data_exchange.h"

#include "dialog.h"
#include "window_peer.h"

namespace dlg {

void DataExchange::Control(int id, Wnd& control) { dialog_.BindControl(id, control); }

void DataExchange::Text(int id, std::string& value) {
    // Precondition: the dialog has a peer. UpdateData runs the exchange only while the window
    // exists.
    DialogPeer* peer = dialog_.DialogPeerOf();
    if (save_) {
        value = peer->ItemText(id);
    } else {
        peer->SetItemText(id, value);
    }
}

void DataExchange::Check(int id, int& value) {
    DialogPeer* peer = dialog_.DialogPeerOf();
    if (save_) {
        value = peer->ItemCheck(id);
    } else {
        peer->SetItemCheck(id, value);
    }
}

void DataExchange::ListString(int id, std::string& value) {
    DialogPeer* peer = dialog_.DialogPeerOf();
    if (save_) {
        value = peer->ListSelection(id);
    } else {
        peer->SelectListString(id, value);
    }
}

}  // namespace dlg
