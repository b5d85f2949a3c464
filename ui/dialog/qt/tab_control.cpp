/*
 * Draws a tab row over a framed pane. RowTabBar fixes each tab's height at kRowHeight. TabControl
 * keeps the bar at the top left at its natural width and paints the pane's frame below it. Only
 * the tab changes the operator makes reach selectionChanged.
 */
#include "tab_control.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

namespace dlgqt {
namespace {

class RowTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Keeps the style's width for each tab but forces the height, so every tab is exactly
    // kRowHeight tall.
    QSize tabSizeHint(int index) const override {
        return {QTabBar::tabSizeHint(index).width(), TabControl::kRowHeight};
    }
};

}  // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent), bar_(new RowTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    connect(bar_, &QTabBar::currentChanged, this, [this] {
        if (!inserting_) {
            emit selectionChanged();
        }
    });
}

void TabControl::InsertTab(int index, const QString& text) {
    // Inserting the first tab moves the current index from -1 to 0 and emits currentChanged; the
    // flag keeps that from reaching selectionChanged.
    inserting_ = true;
    bar_->insertTab(index, text);
    inserting_ = false;
    bar_->resize(bar_->sizeHint().width(), kRowHeight);
}

void TabControl::resizeEvent(QResizeEvent*) { bar_->setGeometry(0, 0, bar_->sizeHint().width(), kRowHeight); }

void TabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts one pixel above the row's bottom so the selected tab joins it: at 200 by
    // 100 pixels the frame is at 0,19, 200 wide and 81 high.
    frame.rect = QRect(0, kRowHeight - 1, width(), height() - kRowHeight + 1);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    frame.tabBarRect = bar_->geometry();
    if (bar_->currentIndex() >= 0) {
        frame.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    }
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

}  // namespace dlgqt
