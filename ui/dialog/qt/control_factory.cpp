/*
 * Turns one dialog-template control into a Qt widget. The template rectangle is mapped from dialog
 * units first, then MakeWidget may shrink or resize it for its kind, and only then is geometry
 * applied. A client edge wraps the control in a sunken frame unless it already is a frame. The
 * caller always gets the inner widget, the one that carries the control id, even when a frame
 * holds it.
 */
#include "control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "icon.h"
#include "qt_icons.h"
#include "tab_control.h"
#include "template_font.h"
#include "window_styles.h"

namespace dlgqt {
namespace {
namespace style = res::style;

// All bits of the flag must be set, so a multi-bit value matches only when every one of its bits
// is present.
bool Has(std::uint32_t bits, std::uint32_t flag) { return (bits & flag) == flag; }

QLabel* MakeStaticText(const res::ControlTemplate& control, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(control.text), parent);
    label->setTextFormat(Qt::PlainText);
    // Centre-image text stays on one unwrapped line; any other static text wraps and hangs from
    // the top.
    if (Has(control.style, style::kSsCenterImage)) {
        // One line, centred vertically, as the status line.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
    }
    return label;
}

QLabel* MakeStaticIcon(const res::ControlTemplate& control, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Drawn at the big icon size, whatever size the template gives.
    label->setPixmap(ToQIcon(dlg::Icon(control.iconId)).pixmap(BigIconSize()));
    return label;
}

QPushButton* MakePushButton(const res::ControlTemplate& control, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    // A button that shows an icon shows no text; its name stays for
    // assistive tools.
    auto* button = new QPushButton(Has(control.style, style::kBsIcon) ? QString() : text, parent);
    button->setAccessibleName(text);
    // The low four style bits hold the button type as a value, not as flags, so they are compared
    // whole.
    button->setDefault((control.style & 0x0F) == style::kBsDefPushButton);
    return button;
}

QComboBox* MakeDropDownList(QWidget* parent, QRect& rect) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    // The template's height includes the open list; the closed box is as
    // high as the font needs.
    const int closed = list->sizeHint().height();
    // Rows that fit below the closed box, e.g. template 100 high, closed box 24, font 16: (100 -
    // 24) / 16 = 4. max(1, …) guards a zero font height, and a template no taller than the box
    // still gets one row.
    const int rows = (rect.height() - closed) / std::max(1, list->fontMetrics().height());
    list->setMaxVisibleItems(std::max(1, rows));
    // Makes the popup a plain list that keeps to the row count set above.
    list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // Written back through the reference so the caller's setGeometry uses the closed height.
    rect.setHeight(closed);
    return list;
}

QWidget* MakeWidget(const res::ControlTemplate& control, QWidget* parent, QRect& rect) {
    switch (control.kind) {
    case res::ControlKind::kStaticText: return MakeStaticText(control, parent);
    case res::ControlKind::kStaticIcon: {
        QLabel* icon = MakeStaticIcon(control, parent);
        // The template size is replaced by the big icon size, so the label is exactly as large as
        // its pixmap.
        rect.setSize(BigIconSize());
        return icon;
    }
    case res::ControlKind::kGroupBox: return new QGroupBox(QString::fromUtf8(control.text), parent);
    case res::ControlKind::kCheckBox: return new QCheckBox(QString::fromUtf8(control.text), parent);
    case res::ControlKind::kEdit: return new QLineEdit(parent);
    case res::ControlKind::kPushButton: return MakePushButton(control, parent);
    case res::ControlKind::kDropDownList: return MakeDropDownList(parent, rect);
    case res::ControlKind::kTabControl: return new TabControl(parent);
    }
    // Any other kind gets an empty widget, so the caller never sees null.
    return new QWidget(parent);
}

// WS_EX_CLIENTEDGE: a sunken edge around the control. A frame draws its
// own; other controls get one drawn around them.
QWidget* WithClientEdge(QWidget* widget, QWidget* parent, const QRect& rect) {
    // Labels are frames, so static text and icons take the edge themselves and keep their place in
    // the tree.
    if (auto* frame = qobject_cast<QFrame*>(widget)) {
        frame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        frame->setGeometry(rect);
        return widget;
    }
    auto* edge = new QFrame(parent);
    edge->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    edge->setGeometry(rect);
    auto* layout = new QHBoxLayout(edge);
    // Two pixels each side keep the contents off the sunken edge.
    layout->setContentsMargins(2, 0, 2, 0);
    widget->setParent(edge);
    layout->addWidget(widget);
    return edge;
}

}  // namespace

// The rect may be changed by MakeWidget, so it is mapped before and applied after.
QWidget* MakeControl(const res::ControlTemplate& control, QWidget* parent, QSize baseUnits) {
    QRect rect = MapDialogRect(control.rect, baseUnits);
    QWidget* widget = MakeWidget(control, parent, rect);
    widget->setProperty("controlId", control.id);
    // A tab stop takes Tab focus; any control that takes focus at all is otherwise left to mouse
    // clicks only.
    if (Has(control.style, style::kTabStop)) {
        widget->setFocusPolicy(Qt::StrongFocus);
    } else if (widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
    // The tab control's own policy does not reach its bar, which would still take Tab focus
    // without this.
    if (auto* tabs = qobject_cast<TabControl*>(widget); tabs != nullptr && !Has(control.style, style::kTabStop)) {
        tabs->Bar()->setFocusPolicy(Qt::ClickFocus);
    }
    QWidget* outer = widget;
    if (Has(control.exStyle, style::kExClientEdge)) {
        outer = WithClientEdge(widget, parent, rect);
    } else {
        widget->setGeometry(rect);
    }
    // Set on the outer widget so a wrapping edge frame shows or hides with its control.
    outer->setVisible(Has(control.style, style::kVisible));
    return widget;
}

}  // namespace dlgqt
