/*
 * Gives the dialog's controls the window operations it asks of them, over one Qt widget each. Each
 * call checks that the widget still exists and is of the expected kind; anything else makes it do
 * nothing or return an empty value.
 */
#include <QPushButton>
#include <algorithm>

#include "qt_icons.h"
#include "qt_peers.h"
#include "tab_control.h"

namespace dlgqt {

QWidget* WidgetOfPeer(dlg::WindowPeer* peer) {
    // Null for null peers and for peers that are not Qt widgets.
    const auto* widgetPeer = dynamic_cast<const WidgetPeer*>(peer);
    return widgetPeer != nullptr ? widgetPeer->Widget() : nullptr;
}

// The flag is not used by this backend.
void ControlPeer::Move(const dlg::Rect& rect, bool) {
    if (widget_) {
        widget_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    }
}

void ControlPeer::Show(bool visible) {
    if (widget_) {
        widget_->setVisible(visible);
    }
}

dlg::Rect ControlPeer::ClientRect() const {
    return widget_ ? dlg::Rect{0, 0, widget_->width(), widget_->height()} : dlg::Rect{};
}

void ControlPeer::InsertTab(int index, std::string_view text) {
    if (auto* tabs = qobject_cast<TabControl*>(widget_)) {
        tabs->InsertTab(index, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

int ControlPeer::CurrentTab() const {
    const auto* tabs = qobject_cast<const TabControl*>(widget_.data());
    // -1 when the control is not a tab control or no longer exists.
    return tabs != nullptr ? tabs->CurrentTab() : -1;
}

void ControlPeer::SetButtonIcon(dlg::Icon icon) {
    auto* button = qobject_cast<QPushButton*>(widget_);
    if (button == nullptr) {
        return;
    }
    // The icon at its own size when the button has room for it, as Win32
    // draws it; otherwise the largest that fits inside the button's edge.
    constexpr int kEdge = 4;
    const QSize big = BigIconSize();
    // E.g. a 32-pixel big icon on a 30×24 button: min(32, 22, 16) gives a 16-pixel icon.
    const int side = std::min({big.width(), button->width() - 2 * kEdge, button->height() - 2 * kEdge});
    button->setIcon(ToQIcon(icon));
    button->setIconSize(QSize(side, side));
    // The text is cleared so the icon stands alone.
    button->setText(QString());
}

}  // namespace dlgqt
