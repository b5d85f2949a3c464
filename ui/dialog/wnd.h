#pragma once

#include "geometry.h"

namespace dlg {

class Dialog;
class WindowPeer;

enum class ShowCommand { kHide, kShow };

// A window as the page logic handles it: a dialog, or a control bound to a
// member by data exchange. Until the window exists every call does nothing.
class Wnd {
public:
    Wnd() = default;
    virtual ~Wnd() = default;
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void ShowWindow(ShowCommand command);
    // The client area in pixels: left and top are 0.
    void GetClientRect(Rect* rect) const;

    WindowPeer* Peer() const { return peer_; }
    // The dialog this window belongs to: itself for a dialog.
    Dialog* OwnerDialog() const { return owner_; }

protected:
    friend class Dialog;
    friend class DataExchange;
    void Attach(WindowPeer* peer, Dialog* owner);

private:
    WindowPeer* peer_ = nullptr;
    Dialog* owner_ = nullptr;
};

}  // namespace dlg
