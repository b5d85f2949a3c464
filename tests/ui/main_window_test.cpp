// The main window, its tabs, the system-menu entry and the About box, with
// the real widgets on the offscreen platform.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "dialog_templates.h"
#include "iconic_icon.h"
#include "main_window_driver.h"
#include "pelmora_version.h"
#include "resource_ids.h"
#include "tab_control.h"
#include "template_font.h"
#include "ui_test_main.h"
#include "widget_access.h"

namespace {

// The About box while it is up: what it shows, then closed with "确定".
struct AboutSeen {
    QString title;
    QStringList texts;
    QStringList buttons;
    bool iconShown = false;
    int count = 0;
};

// Closes the About box as soon as it is up, remembering what it showed.
class AboutWatcher {
public:
    // Polls every 20 ms. The timer is a member, so polling stops when the watcher goes out of
    // scope.
    AboutWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Modal dialogs with any other title are ignored, so message boxes do not count as
            // About boxes.
            if (box == nullptr || box->windowTitle() != QStringLiteral("关于 Pelmora")) {
                return;
            }
            seen_.title = box->windowTitle();
            // Texts and the icon flag are cleared on each opening, while count keeps adding up
            // across openings.
            seen_.texts.clear();
            seen_.iconShown = false;
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    seen_.texts << label->text();
                }
                // Set if any label, with or without text, shows a pixmap.
                seen_.iconShown = seen_.iconShown || !label->pixmap().isNull();
            }
            seen_.buttons.clear();
            QPushButton* ok = nullptr;
            // ok ends up as the last push button found, which is the one clicked below.
            for (QPushButton* button : box->findChildren<QPushButton*>()) {
                seen_.buttons << button->text();
                ok = button;
            }
            ++seen_.count;
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        timer_.start(20);
    }
    const AboutSeen& Seen() const { return seen_; }

private:
    QTimer timer_;
    AboutSeen seen_;
};

// Base units come from the font named in the template, so each template is measured in its own
// units.
QSize BaseUnitsOf(const res::DialogTemplate& dialogTemplate) {
    return dlgqt::DialogBaseUnits(dlgqt::TemplateFont(dialogTemplate.font));
}

// Counts, row by row, the pixels for which the predicate holds.
int CountPixels(const QImage& image, const std::function<bool(QColor)>& wanted) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += wanted(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

// QTest runs the private slots as test functions. A slot ending in _data supplies rows for the
// slot of the same name.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so link settings, the stop flag and the file dialog do not
    // carry over between RunProgram calls.
    void init() { ResetProgramState(); }

    void startsWithTheApplicationTab() {
        const bool more = RunProgram([](CDownloadDlg& dlg) {
            QWidget* window = MainWidget(dlg);
            QCOMPARE(window->windowTitle(), QStringLiteral("Pelmora V1.1"));
            QVERIFY(window->isVisible());
            auto* tabs = qobject_cast<dlgqt::TabControl*>(dlgqt::WidgetOf(dlg.m_tab));
            // Exactly two tabs are expected, with Application first.
            QCOMPARE(tabs->Bar()->count(), 2);
            QCOMPARE(tabs->Bar()->tabText(0), QStringLiteral("Application"));
            QCOMPARE(tabs->Bar()->tabText(1), QStringLiteral("Comm Setting"));
            QCOMPARE(dlg.m_tab.GetCurSel(), 0);
            QVERIFY(dlgqt::WidgetOf(dlg.m_appPage)->isVisible());
            QVERIFY(!dlgqt::WidgetOf(dlg.m_commPage)->isVisible());

            // Application page: empty path and status, no tick, icons instead of texts.
            QCOMPARE(Control<QLineEdit>(dlg.m_appPage, IDC_EDIT_APP)->text(), QString());
            QCOMPARE(StatusText(dlg), QString());
            QCOMPARE(Control<QCheckBox>(dlg.m_appPage, IDC_CHECK_APP)->text(), QStringLiteral("Application"));
            QVERIFY(!Control<QCheckBox>(dlg.m_appPage, IDC_CHECK_APP)->isChecked());
            // The page's data member must agree with the unticked box.
            QCOMPARE(dlg.m_appPage.m_bApplication, 0);
            for (const int id : {IDC_BTN_APP, IDC_BTN_RUN, IDC_BTN_STOP}) {
                QPushButton* button = Control<QPushButton>(dlg.m_appPage, id);
                QVERIFY(button->text().isEmpty());
                QVERIFY(!button->icon().isNull());
            }
            // The icon-only Run button is identified by its accessible name.
            QCOMPARE(Control<QPushButton>(dlg.m_appPage, IDC_BTN_RUN)->accessibleName(), QStringLiteral("Run"));
            const auto groups = dlgqt::WidgetOf(dlg.m_appPage)->findChildren<QGroupBox*>();
            QCOMPARE(groups.size(), 1);
            QCOMPARE(groups.front()->title(), QStringLiteral("Select files to download"));

            // Comm Setting page: COM1 at 115200, which the link settings hold already.
            QCOMPARE(Control<QComboBox>(dlg.m_commPage, IDC_COMBO_PORT)->currentText(), QStringLiteral("COM1"));
            QCOMPARE(Control<QComboBox>(dlg.m_commPage, IDC_COMBO_BAUD)->currentText(), QStringLiteral("115200"));
        });
        // RunProgram passes on InitInstance's result. False means the program does not carry on
        // after its main window closes.
        QVERIFY(!more);
    }

    void isAFixedSizeWindowWithoutMinimiseOrMaximise() {
        RunProgram([](CDownloadDlg& dlg) {
            QWidget* window = MainWidget(dlg);
            // Equal minimum and maximum sizes are what make the window fixed-size.
            QCOMPARE(window->minimumSize(), window->maximumSize());
            const Qt::WindowFlags flags = window->windowFlags();
            QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(flags & Qt::WindowTitleHint);
            QVERIFY(!window->windowIcon().isNull());
        });
    }

    // Every window and control at its template rectangle, in dialog units of
    // its template's font. Lists are as high as closed, the icon as big as icons.
    void controlsSitWhereTheTemplatesPutThem() {
        RunProgram([](CDownloadDlg& dlg) {
            const QSize mainUnits = BaseUnitsOf(res::kMainTemplate);
            // The main window's size is its template rectangle mapped through the base units of
            // the main template's font.
            QCOMPARE(MainWidget(dlg)->size(), dlgqt::MapDialogRect(res::kMainTemplate.rect, mainUnits).size());
            QCOMPARE(dlgqt::WidgetOf(dlg.m_tab)->geometry(),
                     dlgqt::MapDialogRect(res::kMainTemplate.controls[0].rect, mainUnits));
            for (dlg::Dialog* page :
                 {static_cast<dlg::Dialog*>(&dlg.m_appPage), static_cast<dlg::Dialog*>(&dlg.m_commPage)}) {
                const res::DialogTemplate& pageTemplate =
                    page == &dlg.m_appPage ? res::kAppPageTemplate : res::kCommPageTemplate;
                const QSize units = BaseUnitsOf(pageTemplate);
                for (const res::ControlTemplate& control : pageTemplate.controls) {
                    // Controls marked IDC_STATIC are not looked up by id and are left out of the
                    // check.
                    if (control.id == IDC_STATIC) {
                        continue;
                    }
                    QWidget* widget = dlgqt::ItemWidget(*page, control.id);
                    // A control with a sunken edge sits inside the edge's frame.
                    const QWidget* outer =
                        widget->parentWidget() == dlgqt::WidgetOf(*page) ? widget : widget->parentWidget();
                    const QRect expected = dlgqt::MapDialogRect(control.rect, units);
                    QCOMPARE(outer->pos(), expected.topLeft());
                    QCOMPARE(outer->width(), expected.width());
                    if (control.kind != res::ControlKind::kDropDownList) {
                        QCOMPARE(outer->height(), expected.height());
                    }
                }
            }
        });
    }

    // The pages fill the tab control: 1 pixel in from its left, 20 below its
    // top, 2 short of its right and 1 short of its bottom.
    void pagesFillTheTabControlBelowTheTabs() {
        RunProgram([](CDownloadDlg& dlg) {
            const QSize tab = dlgqt::WidgetOf(dlg.m_tab)->size();
            // For a tab control 400 by 300, this gives x 1, y 20, width 400 - 3 = 397 and height
            // 300 - 21 = 279.
            const QRect expected(1, 20, tab.width() - 3, tab.height() - 21);
            QCOMPARE(dlgqt::WidgetOf(dlg.m_appPage)->geometry(), expected);
            QCOMPARE(dlgqt::WidgetOf(dlg.m_commPage)->geometry(), expected);
            // The page is a child of the tab control, so its geometry is relative to the tab
            // control.
            QCOMPARE(dlgqt::WidgetOf(dlg.m_appPage)->parentWidget(), dlgqt::WidgetOf(dlg.m_tab));
        });
    }

    void tabsShowOnePageAtATimeAndPagesKeepTheirContents() {
        RunProgram([](CDownloadDlg& dlg) {
            QWidget* app = dlgqt::WidgetOf(dlg.m_appPage);
            QWidget* comm = dlgqt::WidgetOf(dlg.m_commPage);
            // The typed path and the chosen port are checked again after switching tabs away and
            // back, which shows that switching keeps each page's state.
            TypePath(dlg, QStringLiteral("/tmp/typed.bin"));
            ClickTab(dlg, 1);
            QCOMPARE(dlg.m_tab.GetCurSel(), 1);
            QVERIFY(!app->isVisible());
            QVERIFY(comm->isVisible());
            ChooseListItem(dlg, IDC_COMBO_PORT, QStringLiteral("COM3"));
            ClickTab(dlg, 0);
            QVERIFY(app->isVisible());
            QVERIFY(!comm->isVisible());
            QCOMPARE(Control<QLineEdit>(dlg.m_appPage, IDC_EDIT_APP)->text(), QStringLiteral("/tmp/typed.bin"));
            ClickTab(dlg, 1);
            QCOMPARE(Control<QComboBox>(dlg.m_commPage, IDC_COMBO_PORT)->currentText(), QStringLiteral("COM3"));
        });
    }

    void buttonsShowTheirIcons_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("colour");
        // The colour name selects one of the thresholds in isColour below.
        QTest::newRow("browse: yellow folder") << IDC_BTN_APP << "yellow";
        QTest::newRow("run: green figure") << IDC_BTN_RUN << "green";
        QTest::newRow("stop: red sign") << IDC_BTN_STOP << "red";
    }

    void buttonsShowTheirIcons() {
        QFETCH(int, id);
        QFETCH(QString, colour);
        RunProgram([&](CDownloadDlg& dlg) {
            const QImage image = Control<QPushButton>(dlg.m_appPage, id)->grab().toImage();
            // Each colour is judged by loose channel thresholds rather than by exact values.
            const auto isColour = [&](QColor c) {
                if (colour == "yellow") {
                    return c.red() > 200 && c.green() > 160 && c.blue() < 100;
                }
                if (colour == "green") {
                    return c.green() > 120 && c.red() < 100 && c.blue() < 100;
                }
                // Any name other than yellow or green falls through to the red test.
                return c.red() > 170 && c.green() < 60 && c.blue() < 60;
            };
            // At least 20 matching pixels count as an icon having been drawn.
            QVERIFY2(CountPixels(image, isColour) >= 20, qPrintable(colour + " icon not drawn"));
        });
    }

    void chineseTextsHaveAFont() {
        // Without a CJK font the window titles and the About box draw boxes.
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        // The failure message names the font package the test expects to be installed.
        QVERIFY2(!chinese.isEmpty(), "no Chinese font installed (fonts-wqy-microhei)");
        const QFontInfo used(dlgqt::TemplateFont(res::kAboutBoxTemplate.font));
        // QFontInfo reports the family actually resolved, so a fallback to a non-Chinese font
        // fails here.
        QVERIFY2(chinese.contains(used.family()), qPrintable(used.family()));
    }

    void systemMenuEndsWithTheAboutEntry() {
        AboutWatcher about;
        RunProgram([&](CDownloadDlg& dlg) {
            QWidget* window = MainWidget(dlg);
            QStringList entries;
            bool separatorBeforeAbout = false;
            // The context menu runs its own loop inside sendEvent below. It is therefore read and
            // clicked from this timer, which fires while the menu is open, and entries is filled
            // by the time sendEvent returns.
            QTimer::singleShot(50, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu != nullptr);
                const QList<QAction*> actions = menu->actions();
                for (const QAction* action : actions) {
                    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                }
                // The separator must come directly before the last entry, the About entry.
                separatorBeforeAbout = actions.size() >= 2 && actions[actions.size() - 2]->isSeparator();
                // Clicking the last entry opens the About box, which the watcher then closes.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.back()).center());
            });
            // A right click where no control takes it: on the tab row, right of the tabs.
            const QPoint at(window->width() - 10, 10);
            // The event goes straight to the window, carrying both the local point and its global
            // position.
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
            QApplication::sendEvent(window, &click);
            QCOMPARE(entries.back(), QStringLiteral("关于 Pelmora(&A)..."));
            QVERIFY(separatorBeforeAbout);
            // The About box comes and goes through later events, so QTRY_COMPARE keeps the loop
            // turning until the watcher has closed it once.
            QTRY_COMPARE(about.Seen().count, 1);
            QVERIFY(window->isVisible());
            QCOMPARE(dlg.m_tab.GetCurSel(), 0);
        });
        QCOMPARE(about.Seen().title, QStringLiteral("关于 Pelmora"));
        // The label must match exactly, including its trailing space.
        QVERIFY(about.Seen().texts.contains(QStringLiteral("Pelmora V1.1 ")));
        // The version line carries the project's version, the one --version prints.
        QVERIFY(about.Seen().texts.contains(QString::fromUtf8("版本 " PELMORA_VERSION)));
        QCOMPARE(about.Seen().buttons, QStringList{QStringLiteral("确定")});
        QVERIFY(about.Seen().iconShown);
    }

    void systemCommandsFrom0x0010To0x001FOpenAbout_data() {
        QTest::addColumn<unsigned>("command");
        QTest::addColumn<bool>("opensAbout");
        // Commands 0x0010 to 0x001F open the About box. The rows just outside that range and two
        // ordinary system commands must not.
        QTest::newRow("IDM_ABOUTBOX") << 0x0010U << true;
        QTest::newRow("0x0011") << 0x0011U << true;
        QTest::newRow("0x001F") << 0x001FU << true;
        QTest::newRow("0x000F") << 0x000FU << false;
        QTest::newRow("0x0020") << 0x0020U << false;
        QTest::newRow("SC_MOVE 0xF010") << 0xF010U << false;
        QTest::newRow("SC_MINIMIZE 0xF020") << 0xF020U << false;
    }

    void systemCommandsFrom0x0010To0x001FOpenAbout() {
        QFETCH(unsigned, command);
        QFETCH(bool, opensAbout);
        AboutWatcher about;
        RunProgram([&](CDownloadDlg& dlg) {
            dlg::Message message{dlg::MessageKind::kSysCommand};
            message.command = command;
            // The message is dispatched straight to the window, with no menu involved.
            dlg.Dispatch(message);
            QVERIFY(MainWidget(dlg)->isVisible());
        });
        // The count stays 0 when no About box came up.
        QCOMPARE(about.Seen().count, opensAbout ? 1 : 0);
    }

    void closeInTheSystemMenuEndsTheProgram() {
        const bool more = RunProgram([](CDownloadDlg& dlg) {
            QWidget* window = MainWidget(dlg);
            QString chosen;
            QTimer::singleShot(50, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu != nullptr);
                // Close is expected to be the first entry of the system menu.
                QAction* close = menu->actions().front();
                chosen = close->text();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(close).center());
            });
            const QPoint at(window->width() - 10, 10);
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
            QApplication::sendEvent(window, &click);
            QCOMPARE(chosen, QStringLiteral("关闭(&C)"));
            // Closing happens through events after the click, so the check waits for the window to
            // hide.
            QTRY_VERIFY(!window->isVisible());
        });
        QVERIFY(!more);
    }

    void escapeClosesTheMainWindow() {
        const bool more = RunProgram([](CDownloadDlg& dlg) {
            QTest::keyClick(MainWidget(dlg), Qt::Key_Escape);
            // The window hides after the key event is handled, hence the waiting check.
            QTRY_VERIFY(!MainWidget(dlg)->isVisible());
        });
        QVERIFY(!more);
    }

    void minimisedIconPosition_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("expected");
        // The expected points match (client - icon + 1) / 2 with truncation toward zero. For 100
        // by 50, (100 - 32 + 1) / 2 = 34 and (50 - 32 + 1) / 2 = 9.
        QTest::newRow("100 x 50") << QSize(100, 50) << QPoint(34, 9);
        // (0 - 32 + 1) / 2 = -31 / 2, which truncates to -15 rather than rounding down to -16.
        QTest::newRow("0 x 0 truncates toward zero") << QSize(0, 0) << QPoint(-15, -15);
        // (2 - 32 + 1) / 2 = -29 / 2 = -14.
        QTest::newRow("2 x 2 is -14, not -15") << QSize(2, 2) << QPoint(-14, -14);
        QTest::newRow("icon-sized") << QSize(32, 32) << QPoint(0, 0);
        // (33 - 32 + 1) / 2 = 1. At exactly 32 the result is 1 / 2 = 0.
        QTest::newRow("one more") << QSize(33, 33) << QPoint(1, 1);
    }

    void minimisedIconPosition() {
        QFETCH(QSize, client);
        QFETCH(QPoint, expected);
        // The icon size is fixed at 32 by 32 here. The painting test below uses the system icon
        // size instead.
        const dlg::Point at = IconicIconPosition({client.width(), client.height()}, {32, 32});
        QCOMPARE(QPoint(at.x, at.y), expected);
    }

    // Minimised, the window paints its icon centred in the client area.
    void minimisedWindowPaintsItsIcon() {
        RunProgram([](CDownloadDlg& dlg) {
            QWidget* window = MainWidget(dlg);
            window->showMinimized();
            // The window becomes iconic only after the minimise request has been processed, so the
            // check waits.
            QTRY_VERIFY(dlg.IsIconic());
            // The window's own painting, without the pages over it.
            QImage painted(window->size(), QImage::Format_RGB32);
            // Without DrawChildren, only the window's own paint and background are captured.
            window->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            // Restored straight after the capture, so the closing at the end of RunProgram finds a
            // normal window.
            window->showNormal();
            const dlg::Point at = IconicIconPosition({painted.width(), painted.height()}, dlg::SystemIconSize());
            // The emblem's light-blue disc, left of its centre.
            const QColor centre = painted.pixelColor(at.x + 6, at.y + 16);
            QVERIFY2(centre.blue() > 200 && centre.red() < 200, qPrintable(centre.name()));
            // A corner pixel away from the icon keeps the palette's window colour, which shows
            // that the icon is drawn only at its position.
            QCOMPARE(painted.pixelColor(2, 2), window->palette().window().color());
        });
    }

    void dragIconIsTheProgramIcon() {
        // The icon shown while dragging the minimised window is the main frame resource.
        RunProgram([](CDownloadDlg& dlg) { QCOMPARE(dlg.OnQueryDragIcon().ResourceId(), IDR_MAINFRAME); });
    }

    void nameAndVersionAreVisibleToTheSystem() {
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Pelmora"));
        QCOMPARE(QApplication::applicationVersion(), QStringLiteral(PELMORA_VERSION));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("pelmora"));
        // If the entry file cannot be opened, the text stays empty and every search below fails.
        std::ifstream entry(PELMORA_DESKTOP_ENTRY);
        std::stringstream text;
        text << entry.rdbuf();
        // Each searched line starts with a newline, so it must be a whole line that is not the
        // first one in the file.
        QVERIFY(text.str().find("\nName=Pelmora\n") != std::string::npos);
        QVERIFY(text.str().find("\nIcon=pelmora\n") != std::string::npos);
        QVERIFY(text.str().find("\nExec=pelmora\n") != std::string::npos);
        // The entry is written from the project's version, like the program's own.
        QVERIFY(text.str().find("(version " PELMORA_VERSION ")\n") != std::string::npos);
    }
};

PELMORA_UI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
