/*
 * Builds the Qt window of a dialog template, a top-level QDialog or a child widget inside another
 * peer's widget, with one widget per control. Qt signals and window events become dlg::Message
 * values passed synchronously to Dialog::Dispatch, and the dialog calls back through this peer to
 * read and set its controls. Painting goes the same way: Paint holds a QPainter only while the
 * paint message is dispatched, and BeginPaint hands out a surface only within that span. The
 * system menu is a list of commands kept here and shown on a right click.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>

#include "control_factory.h"
#include "dialog.h"
#include "qt_icons.h"
#include "qt_peers.h"
#include "resource_ids.h"
#include "tab_control.h"
#include "template_font.h"
#include "window_styles.h"

namespace dlgqt {
namespace {
namespace style = res::style;

bool Has(std::uint32_t bits, std::uint32_t flag) { return (bits & flag) == flag; }

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Closing and Escape are sent as this click message, so the dialog handles them as a press of its
// Cancel button.
dlg::Message Command(int id, int code) {
    dlg::Message message{dlg::MessageKind::kCommand};
    message.controlId = id;
    message.code = code;
    return message;
}

// A top-level dialog. Closing it, Escape and painting go to the dialog's
// handlers; the right mouse button opens the system menu, which X11 and
// Wayland do not let a program extend.
class ModalWindow final : public QDialog {
public:
    ModalWindow(QtDialogPeer& peer, QWidget* owner) : QDialog(owner), peer_(peer) {}

protected:
    // Ignored so Qt never closes the window itself; the close goes through the dialog as SC_CLOSE,
    // and DefaultProcessing turns an unhandled one into IDCANCEL.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        dlg::Message close{dlg::MessageKind::kSysCommand};
        close.command = dlg::kScClose;
        peer_.Send(close);
    }
    // QDialog would hide the window on Escape; here it only becomes a Cancel click for the dialog
    // to handle.
    void reject() override { peer_.Send(Command(IDCANCEL, dlg::kBnClicked)); }
    void paintEvent(QPaintEvent*) override { peer_.Paint(this); }
    // Reached only when the constructor set the default context-menu policy, that is, when the
    // dialog has a system menu.
    void contextMenuEvent(QContextMenuEvent* event) override { peer_.ShowSystemMenu(event->globalPos()); }

private:
    QtDialogPeer& peer_;
};

// A dialog that lives inside another window, as the pages of a tab control.
class ChildWindow final : public QWidget {
public:
    ChildWindow(QtDialogPeer& peer, QWidget* parent) : QWidget(parent), peer_(peer) {}

protected:
    void paintEvent(QPaintEvent*) override { peer_.Paint(this); }
    // Switching tab pages shows and hides these windows, and each change reaches the dialog as
    // kShowWindow.
    void showEvent(QShowEvent*) override { SendShow(true); }
    void hideEvent(QHideEvent*) override { SendShow(false); }

private:
    void SendShow(bool show) {
        dlg::Message message{dlg::MessageKind::kShowWindow};
        message.show = show;
        peer_.Send(message);
    }

    QtDialogPeer& peer_;
};

class WidgetPaintSurface final : public dlg::PaintSurface {
public:
    WidgetPaintSurface(QPainter& painter, QWidget& window) : painter_(painter), window_(window) {}

    // Fills the whole window with the palette's window brush, not just the icon's area.
    void EraseIconBackground() override { painter_.fillRect(window_.rect(), window_.palette().window()); }
    void DrawIcon(dlg::Point at, dlg::Icon icon) override {
        // Drawn at the big icon size with its top-left corner at the point.
        painter_.drawPixmap(at.x, at.y, ToQIcon(icon).pixmap(BigIconSize()));
    }

private:
    QPainter& painter_;
    QWidget& window_;
};

Qt::WindowFlags TopLevelFlags(const res::DialogTemplate& dialogTemplate) {
    // An application window gets its own taskbar entry; a plain dialog
    // stays with its owner. No minimise or maximise box: none is asked for.
    Qt::WindowFlags flags = Has(dialogTemplate.exStyle, style::kExAppWindow) ? Qt::Window : Qt::Dialog;
    // Turns off Qt's default decorations, so only the hints added below appear.
    flags |= Qt::CustomizeWindowHint;
    if (Has(dialogTemplate.style, style::kCaption)) {
        flags |= Qt::WindowTitleHint;
    }
    if (Has(dialogTemplate.style, style::kSysMenu)) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    return flags;
}

// The commands that the system menu of a fixed-size dialog offers before
// any the program adds.
constexpr const char* kCloseItem = "关闭(&C)";

}  // namespace

QtDialogPeer::QtDialogPeer(dlg::Dialog& dialog, const res::DialogTemplate& dialogTemplate, QWidget* parent)
    : dialog_(dialog),
      topLevel_(parent == nullptr),
      hasSystemMenu_(parent == nullptr && Has(dialogTemplate.style, style::kSysMenu)) {
    const QFont font = TemplateFont(dialogTemplate.font);
    const QSize baseUnits = DialogBaseUnits(font);
    // The client area in pixels from the template's dialog units and font.
    const QRect client = MapDialogRect(dialogTemplate.rect, baseUnits);
    if (topLevel_) {
        // Without an owner the active window owns the dialog, as on Win32.
        auto* window = new ModalWindow(*this, QApplication::activeWindow());
        window->setWindowFlags(TopLevelFlags(dialogTemplate));
        window->setWindowTitle(QString::fromUtf8(dialogTemplate.title));
        window->setFont(font);
        // Fixed at the template size, so the user cannot resize it.
        window->setFixedSize(client.size());
        window->setContextMenuPolicy(hasSystemMenu_ ? Qt::DefaultContextMenu : Qt::NoContextMenu);
        window_ = window;
        // The close item comes first; items the program appends land after it.
        systemMenu_.push_back({dlg::kScClose, QString::fromUtf8(kCloseItem)});
    } else {
        auto* window = new ChildWindow(*this, parent);
        window->setFont(font);
        // Child dialogs fill their own background, so a tab page hides what lies under it.
        window->setAutoFillBackground(true);
        window->setGeometry(client);
        window->setVisible(Has(dialogTemplate.style, style::kVisible));
        window_ = window;
    }
    // Posted calls go to the window, so they run on its thread and are dropped with it.
    postTarget_ = window_;
    MakeControls(dialogTemplate, baseUnits);
}

// Deleting the window also deletes the control widgets and edge frames made as its children.
QtDialogPeer::~QtDialogPeer() { delete window_.data(); }

void QtDialogPeer::MakeControls(const res::DialogTemplate& dialogTemplate, QSize baseUnits) {
    for (const res::ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(control, window_, baseUnits);
        // Static controls are made but not kept, so Item and the text calls find nothing for
        // IDC_STATIC; a repeated id replaces the earlier peer.
        if (control.id == IDC_STATIC) {
            continue;
        }
        controls_[control.id] = std::make_unique<ControlPeer>(widget);
        const int id = control.id;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Check boxes are buttons too, so their clicks also arrive as BN_CLICKED. The window
            // is the context, so the connection ends with it.
            QObject::connect(button, &QAbstractButton::clicked, window_,
                             [this, id] { Send(Command(id, dlg::kBnClicked)); });
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // activated fires only on a user's choice, so SelectListString sends no CBN_SELCHANGE.
            QObject::connect(list, &QComboBox::activated, window_,
                             [this, id] { Send(Command(id, dlg::kCbnSelchange)); });
        } else if (auto* tabs = qobject_cast<TabControl*>(widget)) {
            QObject::connect(tabs, &TabControl::selectionChanged, window_, [this, id] {
                dlg::Message notify{dlg::MessageKind::kNotify};
                notify.controlId = id;
                notify.code = dlg::kTcnSelchange;
                Send(notify);
            });
        }
    }
    // Filled after every control exists; items for unknown ids or controls that are not drop-down
    // lists are skipped.
    for (const res::ListItem& item : dialogTemplate.listItems) {
        if (auto* list = qobject_cast<QComboBox*>(ItemWidget(item.controlId))) {
            list->addItem(QString::fromUtf8(item.text));
        }
    }
}

QWidget* QtDialogPeer::ItemWidget(int id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() ? it->second->Widget() : nullptr;
}

// Synchronous: the handler has run when this returns.
void QtDialogPeer::Send(dlg::Message message) { dialog_.Dispatch(message); }

void QtDialogPeer::Paint(QWidget* window) {
    QPainter painter(window);
    // Valid only while the paint message is dispatched; the painter ends when this method returns.
    painter_ = &painter;
    dlg::Message paint{dlg::MessageKind::kPaint};
    Send(paint);
    painter_ = nullptr;
}

void QtDialogPeer::ShowSystemMenu(QPoint globalPos) {
    QMenu menu(window_);
    for (const MenuItem& item : systemMenu_) {
        // A command of 0 marks a separator.
        if (item.command == 0) {
            menu.addSeparator();
        } else {
            menu.addAction(item.text)->setData(item.command);
        }
    }
    // Blocks in a nested event loop; a chosen item's data carries its command id.
    const QAction* chosen = menu.exec(globalPos);
    if (chosen != nullptr) {
        dlg::Message command{dlg::MessageKind::kSysCommand};
        command.command = chosen->data().toUInt();
        Send(command);
    }
}

void QtDialogPeer::Move(const dlg::Rect& rect, bool) {
    if (window_) {
        window_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    }
}

void QtDialogPeer::Show(bool visible) {
    if (window_) {
        window_->setVisible(visible);
    }
}

dlg::Rect QtDialogPeer::ClientRect() const {
    return window_ ? dlg::Rect{0, 0, window_->width(), window_->height()} : dlg::Rect{};
}

dlg::WindowPeer* QtDialogPeer::Item(int id) {
    const auto it = controls_.find(id);
    return it != controls_.end() ? it->second.get() : nullptr;
}

// Each kind gives its visible text; a list gives its current item, and an unknown or missing
// control gives an empty string.
std::string QtDialogPeer::ItemText(int id) const {
    QString text;
    QWidget* widget = ItemWidget(id);
    if (const auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (const auto* edit = qobject_cast<QLineEdit*>(widget)) {
        text = edit->text();
    } else if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
        text = button->text();
    } else if (const auto* list = qobject_cast<QComboBox*>(widget)) {
        text = list->currentText();
    } else if (const auto* group = qobject_cast<QGroupBox*>(widget)) {
        text = group->title();
    }
    return text.toStdString();
}

// Drop-down lists and other kinds are left unchanged.
void QtDialogPeer::SetItemText(int id, std::string_view text) {
    const QString value = FromUtf8(text);
    QWidget* widget = ItemWidget(id);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    }
}

int QtDialogPeer::ItemCheck(int id) const {
    const auto* box = qobject_cast<QCheckBox*>(ItemWidget(id));
    // Anything but a checked check box, a missing control included, reads as 0.
    return box != nullptr && box->isChecked() ? 1 : 0;
}

void QtDialogPeer::SetItemCheck(int id, int state) {
    if (auto* box = qobject_cast<QCheckBox*>(ItemWidget(id))) {
        box->setChecked(state != 0);
    }
}

std::string QtDialogPeer::ListSelection(int id) const {
    const auto* list = qobject_cast<QComboBox*>(ItemWidget(id));
    // Empty when the control is not a list or nothing is selected.
    return list != nullptr && list->currentIndex() >= 0 ? list->currentText().toStdString() : std::string();
}

void QtDialogPeer::SelectListString(int id, std::string_view text) {
    auto* list = qobject_cast<QComboBox*>(ItemWidget(id));
    if (list == nullptr) {
        return;
    }
    // As CB_SELECTSTRING: the first item that starts with the text, any case.
    const int index = list->findText(FromUtf8(text), Qt::MatchStartsWith);
    // With no match the selection stays as it was.
    if (index >= 0) {
        list->setCurrentIndex(index);
    }
}

void QtDialogPeer::SetIcon(dlg::Icon icon, bool) {
    // Qt picks the big or small image from one icon by the size it needs.
    if (window_) {
        window_->setWindowIcon(ToQIcon(icon));
    }
}

bool QtDialogPeer::IsIconic() const { return window_ && window_->isMinimized(); }

void QtDialogPeer::AppendSystemMenuSeparator() { systemMenu_.push_back({0, QString()}); }

void QtDialogPeer::AppendSystemMenuItem(unsigned command, std::string_view text) {
    systemMenu_.push_back({command, FromUtf8(text)});
}

// Blocks in a nested event loop until EndModal calls done; a child dialog returns -1 at once.
int QtDialogPeer::RunModal() {
    auto* window = qobject_cast<QDialog*>(window_);
    return window != nullptr ? window->exec() : -1;
}

void QtDialogPeer::EndModal(int result) {
    if (auto* window = qobject_cast<QDialog*>(window_)) {
        // Hides the dialog and makes its running exec return the result.
        window->done(result);
    }
}

void QtDialogPeer::MessageBoxOk(std::string_view text, std::string_view caption) {
    // Owned by the dialog's window so it opens over it; blocks until closed.
    QMessageBox box(QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, window_);
    box.exec();
}

std::unique_ptr<dlg::PaintSurface> QtDialogPeer::BeginPaint() {
    // Outside Paint the painter is null, so callers get no surface and PaintDC draws nothing.
    if (painter_ == nullptr || !window_) {
        return nullptr;
    }
    return std::make_unique<WidgetPaintSurface>(*painter_, *window_);
}

void QtDialogPeer::DefaultProcessing(dlg::Message& message) {
    // Closing a dialog is its Cancel command, as Win32's default dialog
    // procedure makes it. Qt paints the rest itself.
    if (message.kind == dlg::MessageKind::kSysCommand && (message.command & 0xFFF0) == dlg::kScClose) {
        Send(Command(IDCANCEL, dlg::kBnClicked));
    }
}

void QtDialogPeer::Post(std::function<void()> call) {
    // Returns at once; the call runs later on the window's event loop.
    QMetaObject::invokeMethod(postTarget_, std::move(call), Qt::QueuedConnection);
}

}  // namespace dlgqt

namespace dlg {

std::unique_ptr<DialogPeer> CreateDialogPeer(Dialog& dialog, const res::DialogTemplate& dialogTemplate,
                                             WindowPeer* parent) {
    QWidget* parentWidget = dlgqt::WidgetOfPeer(parent);
    // A parent that is not a Qt widget gives no dialog; no parent at all makes a top-level one.
    if (parent != nullptr && parentWidget == nullptr) {
        return nullptr;
    }
    return std::make_unique<dlgqt::QtDialogPeer>(dialog, dialogTemplate, parentWidget);
}

}  // namespace dlg
