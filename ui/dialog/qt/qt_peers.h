#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "dialog_template.h"
#include "window_peer.h"

class QPainter;

namespace dlgqt {

// A peer that stands for one Qt widget.
class WidgetPeer {
public:
    virtual ~WidgetPeer() = default;
    virtual QWidget* Widget() const = 0;

protected:
    WidgetPeer() = default;
    WidgetPeer(const WidgetPeer&) = default;
    WidgetPeer& operator=(const WidgetPeer&) = default;
};

// The widget behind a layer window, or null when it has none (any more).
QWidget* WidgetOfPeer(dlg::WindowPeer* peer);

// A control of a dialog.
class ControlPeer final : public dlg::WindowPeer, public WidgetPeer {
public:
    explicit ControlPeer(QWidget* widget) : widget_(widget) {}

    QWidget* Widget() const override { return widget_; }

    void Move(const dlg::Rect& rect, bool repaint) override;
    void Show(bool visible) override;
    dlg::Rect ClientRect() const override;
    void InsertTab(int index, std::string_view text) override;
    int CurrentTab() const override;
    void SetButtonIcon(dlg::Icon icon) override;

private:
    QPointer<QWidget> widget_;
};

// A dialog window made from a template: a modal top-level window, or a
// child window of another window's widget.
class QtDialogPeer final : public dlg::DialogPeer, public WidgetPeer {
public:
    QtDialogPeer(dlg::Dialog& dialog, const res::DialogTemplate& dialogTemplate, QWidget* parent);
    ~QtDialogPeer() override;
    QtDialogPeer(const QtDialogPeer&) = delete;
    QtDialogPeer& operator=(const QtDialogPeer&) = delete;

    QWidget* Widget() const override { return window_; }

    void Move(const dlg::Rect& rect, bool repaint) override;
    void Show(bool visible) override;
    dlg::Rect ClientRect() const override;
    void InsertTab(int, std::string_view) override {}
    int CurrentTab() const override { return -1; }
    void SetButtonIcon(dlg::Icon) override {}

    WindowPeer* Item(int id) override;
    std::string ItemText(int id) const override;
    void SetItemText(int id, std::string_view text) override;
    int ItemCheck(int id) const override;
    void SetItemCheck(int id, int state) override;
    std::string ListSelection(int id) const override;
    void SelectListString(int id, std::string_view text) override;
    void SetIcon(dlg::Icon icon, bool big) override;
    bool IsIconic() const override;
    bool HasSystemMenu() const override { return hasSystemMenu_; }
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(unsigned command, std::string_view text) override;
    int RunModal() override;
    void EndModal(int result) override;
    void MessageBoxOk(std::string_view text, std::string_view caption) override;
    std::unique_ptr<dlg::PaintSurface> BeginPaint() override;
    void DefaultProcessing(dlg::Message& message) override;
    void Post(std::function<void()> call) override;

    // From the window's events.
    void Send(dlg::Message message);
    void Paint(QWidget* window);
    void ShowSystemMenu(QPoint globalPos);

private:
    struct MenuItem {
        unsigned command;  // 0 for a separator
        QString text;
    };

    void MakeControls(const res::DialogTemplate& dialogTemplate, QSize baseUnits);
    QWidget* ItemWidget(int id) const;

    dlg::Dialog& dialog_;
    QPointer<QWidget> window_;
    // The same window, for posting to it from other threads, where a
    // QPointer may not be read. The layer stops posting before it goes.
    QObject* postTarget_;
    bool topLevel_;
    bool hasSystemMenu_;
    std::vector<MenuItem> systemMenu_;
    std::map<int, std::unique_ptr<ControlPeer>> controls_;
    QPainter* painter_ = nullptr;
};

}  // namespace dlgqt
