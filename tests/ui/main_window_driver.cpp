/*
 * Drives the real main window from Qt tests by sending mouse and key events to widgets, which are
 * found through the ids the pages use. RunProgram enters the program's own modal run and hands the
 * window to the test's steps from inside that loop. Every other helper is meant to be called
 * within those steps. MessageBoxWatcher polls for modal message boxes and answers them.
 * ResetProgramState puts back the globals one run leaves for the next.
 */
#include "main_window_driver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "dialog/file_dialog.h"
#include "download_app.h"
#include "job_control.h"
#include "job_flags.h"
#include "link_settings.h"
#include "resource_ids.h"
#include "tab_control.h"
#include "widget_access.h"

bool RunProgram(const std::function<void(CDownloadDlg&)>& steps) {
    // Cleared first so that a window left from an earlier run cannot pass the check below.
    g_pMainDlg = nullptr;
    // A zero-delay timer fires only once the event loop turns, which happens inside the modal run
    // InitInstance starts. Capturing steps by reference holds because that call returns only after
    // the timer has run.
    QTimer::singleShot(0, [&steps] {
        if (g_pMainDlg == nullptr) {
            QFAIL("the main window did not come up");
        }
        CDownloadDlg& dlg = *g_pMainDlg;
        steps(dlg);
        if (QWidget* window = MainWidget(dlg); window != nullptr && window->isVisible()) {
            window->close();
        }
    });
    return theApp.InitInstance();
}

QWidget* MainWidget(CDownloadDlg& dlg) { return dlgqt::WidgetOf(dlg); }

template <typename W>
W* Control(dlg::Dialog& page, int id) {
    // Yields nullptr when no control has this id or when it is not a W.
    return qobject_cast<W*>(dlgqt::ItemWidget(page, id));
}

// The template is defined in this file, so only these widget types link from other files.
template QLabel* Control<QLabel>(dlg::Dialog&, int);
template QLineEdit* Control<QLineEdit>(dlg::Dialog&, int);
template QCheckBox* Control<QCheckBox>(dlg::Dialog&, int);
template QPushButton* Control<QPushButton>(dlg::Dialog&, int);
template QComboBox* Control<QComboBox>(dlg::Dialog&, int);
template QAbstractButton* Control<QAbstractButton>(dlg::Dialog&, int);
template QGroupBox* Control<QGroupBox>(dlg::Dialog&, int);

QLabel* StatusLine(CDownloadDlg& dlg) { return Control<QLabel>(dlg.m_appPage, IDC_STATUS); }

QString StatusText(CDownloadDlg& dlg) { return StatusLine(dlg)->text(); }

void ClickButton(dlg::Dialog& page, int id) { QTest::mouseClick(Control<QAbstractButton>(page, id), Qt::LeftButton); }

void ClickTick(CDownloadDlg& dlg) {
    QCheckBox* box = Control<QCheckBox>(dlg.m_appPage, IDC_CHECK_APP);
    // On the box itself, left of the label.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void TypePath(CDownloadDlg& dlg, const QString& path) {
    QLineEdit* edit = Control<QLineEdit>(dlg.m_appPage, IDC_EDIT_APP);
    edit->setFocus();
    // Select-all and then Delete clears the old text with key events, so the edit reacts as it
    // would to an operator.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, path);
}

void ClickTab(CDownloadDlg& dlg, int index) {
    QTabBar* bar = qobject_cast<dlgqt::TabControl*>(dlgqt::WidgetOf(dlg.m_tab))->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

void ChooseListItem(CDownloadDlg& dlg, int id, const QString& text) {
    QComboBox* list = Control<QComboBox>(dlg.m_commPage, id);
    // Opened from the keyboard: a list opened by a mouse press ignores the
    // release of a click that comes too soon after it.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F4);
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    // For a missing text, findText gives -1, which makes an invalid index and fails the check
    // below.
    const QModelIndex item = list->model()->index(list->findText(text, Qt::MatchExactly), 0);
    QVERIFY(item.isValid());
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    QTRY_VERIFY(!view->isVisible());
}

void ChooseLink(CDownloadDlg& dlg, const QString& port, const QString& baud) {
    ClickTab(dlg, 1);
    ChooseListItem(dlg, IDC_COMBO_PORT, port);
    ChooseListItem(dlg, IDC_COMBO_BAUD, baud);
    ClickTab(dlg, 0);
}

MessageBoxWatcher::MessageBoxWatcher() : timer_(new QTimer) {
    // Every 20 ms the active modal widget is examined. Anything other than a visible QMessageBox
    // is left alone.
    QObject::connect(timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        Seen seen{box->windowTitle(), box->text(), {}, g_nLiveWorkers.load()};
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
        }
        seen_.push_back(seen);
        // A box is answered with Ok only after its contents and the live worker count are stored.
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    timer_->start(20);
}

MessageBoxWatcher::~MessageBoxWatcher() { delete timer_; }

void ResetProgramState() {
    g_nPort = 1;
    g_nBaud = 115200;
    g_bStop.store(false);
    g_strPortPath.clear();
    dlg::SetFileDialogRunner({});
}
