#pragma once

#include <QTabBar>
#include <QWidget>

namespace dlgqt {

// A Win32-style tab control: a row of tabs over a framed pane. Unlike a
// QTabWidget it does not own the pages; the program places them itself.
class TabControl : public QWidget {
    Q_OBJECT

public:
    // The height of the row of tabs; the program leaves 20 pixels for it.
    static constexpr int kRowHeight = 20;

    explicit TabControl(QWidget* parent);

    // Adds a tab without reporting a selection change, as TCM_INSERTITEM.
    void InsertTab(int index, const QString& text);
    int CurrentTab() const { return bar_->currentIndex(); }
    QTabBar* Bar() const { return bar_; }

signals:
    // The operator chose another tab.
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* bar_;
    bool inserting_ = false;
};

}  // namespace dlgqt
