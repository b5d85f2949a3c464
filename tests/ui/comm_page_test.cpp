// The Comm Setting page with real widgets: the lists, the link settings
// each choice writes at once, and the line that names the chosen port's device.
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "dialog_templates.h"
#include "link_settings.h"
#include "main_window_driver.h"
#include "ports_folder.h"
#include "resource_ids.h"
#include "silent_device.h"
#include "ui_test_main.h"

namespace {

// Collects every entry's text in list order, so a whole list can be compared at once.
QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

}  // namespace

class CommPageTest : public QObject {
    Q_OBJECT

private slots:
    // A fresh ports folder per test, so a device made in one test never shows under another's COM
    // names.
    void init() {
        ResetProgramState();
        folder_ = std::make_unique<PortsFolder>();
    }

    void cleanup() { folder_.reset(); }

    // The program is started without any choice to see the page's defaults.
    void listsStartAtCom1And115200() {
        RunProgram([](CDownloadDlg& dlg) {
            QComboBox* ports = Control<QComboBox>(dlg.m_commPage, IDC_COMBO_PORT);
            QComboBox* bauds = Control<QComboBox>(dlg.m_commPage, IDC_COMBO_BAUD);
            QStringList expectedPorts;
            // The expected port list is COM1 through COM20, twenty entries.
            for (int n = 1; n <= 20; ++n) {
                expectedPorts << QStringLiteral("COM%1").arg(n);
            }
            QCOMPARE(Items(ports), expectedPorts);
            QCOMPARE(Items(bauds),
                     (QStringList{"9600", "14400", "19200", "28800", "38400", "57600", "115200", "230400"}));
            QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
            QCOMPARE(bauds->currentText(), QStringLiteral("115200"));
            // The page's string members hold the same defaults as the two lists.
            QCOMPARE(dlg.m_commPage.m_strPort, std::string("COM1"));
            QCOMPARE(dlg.m_commPage.m_strBaud, std::string("115200"));
            // Neither list is editable, so only listed values can be chosen.
            QVERIFY(!ports->isEditable());
            QVERIFY(!bauds->isEditable());
        });
        // After the program ends, the link settings still hold port 1 and 115200.
        QCOMPARE(g_nPort, 1);
        QCOMPARE(g_nBaud, 115200);
    }

    // Each row's choices are made in order; the expected values are the link settings after the
    // last one, and a list with no choice keeps its default.
    void aChoiceSetsItsLinkSettingAtOnce_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("bauds");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("baud");
        // COM10 must give 10: the whole number after COM counts, not only its first digit.
        QTest::newRow("COM10 is 10, never 1") << QStringList{"COM10"} << QStringList{} << 10 << 115200;
        QTest::newRow("COM2 after COM10") << QStringList{"COM10", "COM2"} << QStringList{} << 2 << 115200;
        QTest::newRow("COM20") << QStringList{"COM20"} << QStringList{} << 20 << 115200;
        // Choosing a speed after a port leaves the port at 3.
        QTest::newRow("230400 leaves the port") << QStringList{"COM3"} << QStringList{"230400"} << 3 << 230400;
        QTest::newRow("9600") << QStringList{} << QStringList{"9600"} << 1 << 9600;
        QTest::newRow("14400") << QStringList{} << QStringList{"14400"} << 1 << 14400;
    }

    void aChoiceSetsItsLinkSettingAtOnce() {
        QFETCH(QStringList, ports);
        QFETCH(QStringList, bauds);
        QFETCH(int, port);
        QFETCH(int, baud);
        RunProgram([&](CDownloadDlg& dlg) {
            // Tab 1 shows the Comm Setting page before any list is used.
            ClickTab(dlg, 1);
            for (const QString& item : ports) {
                ChooseListItem(dlg, IDC_COMBO_PORT, item);
            }
            for (const QString& item : bauds) {
                ChooseListItem(dlg, IDC_COMBO_BAUD, item);
            }
            QCOMPARE(g_nPort, port);
            QCOMPARE(g_nBaud, baud);
        });
    }

    void keyboardChoicesSetTheLinkToo() {
        RunProgram([](CDownloadDlg& dlg) {
            ClickTab(dlg, 1);
            QComboBox* ports = Control<QComboBox>(dlg.m_commPage, IDC_COMBO_PORT);
            ports->setFocus();
            // Down from COM1 moves to COM2, and End to the last entry, COM20; each key sets the
            // link at once.
            QTest::keyClick(ports, Qt::Key_Down);
            QCOMPARE(g_nPort, 2);
            QTest::keyClick(ports, Qt::Key_End);
            QCOMPARE(g_nPort, 20);
            QComboBox* bauds = Control<QComboBox>(dlg.m_commPage, IDC_COMBO_BAUD);
            bauds->setFocus();
            // Home on the speed list picks 9600, the first entry, and leaves the port at 20.
            QTest::keyClick(bauds, Qt::Key_Home);
            QCOMPARE(g_nBaud, 9600);
            QCOMPARE(g_nPort, 20);
        });
    }

    // Every speed the list offers is the speed the link then uses.
    void eachBaudOfTheListSetsItsSpeed() {
        RunProgram([](CDownloadDlg& dlg) {
            ClickTab(dlg, 1);
            const QStringList bauds = Items(Control<QComboBox>(dlg.m_commPage, IDC_COMBO_BAUD));
            QCOMPARE(bauds.size(), 8);
            for (const QString& baud : bauds) {
                ChooseListItem(dlg, IDC_COMBO_BAUD, baud);
                // Each entry's text read as a number is the speed the link then holds.
                QCOMPARE(g_nBaud, baud.toInt());
            }
        });
    }

    // The device line is this system's addition; the template the Windows
    // program is made from is the page without it.
    void theTemplateItselfHasNoDeviceLine() {
        // True when the template has a control with the device-line id.
        auto hasDeviceLine = [](const res::DialogTemplate& page) {
            return std::any_of(page.controls.begin(), page.controls.end(),
                               [](const res::ControlTemplate& c) { return c.id == IDC_PORT_DEVICE; });
        };
        QVERIFY(!hasDeviceLine(res::kCommPageTemplate));
        QVERIFY(hasDeviceLine(res::kMappedCommPageTemplate));
        // The mapped template is the original plus exactly one control.
        QCOMPARE(res::kMappedCommPageTemplate.controls.size(), res::kCommPageTemplate.controls.size() + 1);
        // Looking up the page's id returns the mapped template, so the page that is built has the
        // device line.
        QCOMPARE(res::FindDialogTemplate(IDD_COMM_PAGE), &res::kMappedCommPageTemplate);
    }

    void theLineUnderTheListsNamesThePortsDevice() {
        // A device exists on COM3 only, so COM4 has nothing behind it.
        SilentDevice device(folder_->Ports(), 3);
        RunProgram([&](CDownloadDlg& dlg) {
            QLabel* line = Control<QLabel>(dlg.m_commPage, IDC_PORT_DEVICE);
            ClickTab(dlg, 1);
            ChooseListItem(dlg, IDC_COMBO_PORT, QStringLiteral("COM3"));
            // Only the start is compared, as the line goes on after the device's path; on failure
            // the full line is printed.
            QVERIFY2(line->text().startsWith(QStringLiteral("COM3 opens ") + QString::fromStdString(device.Path())),
                     qPrintable(line->text()));
            ChooseListItem(dlg, IDC_COMBO_PORT, QStringLiteral("COM4"));
            QCOMPARE(line->text(), QStringLiteral("COM4: no device present"));
        });
    }

    // A device that appears while the page is hidden shows when it comes back.
    void theLineFollowsADeviceThatComesLater() {
        RunProgram([&](CDownloadDlg& dlg) {
            QLabel* line = Control<QLabel>(dlg.m_commPage, IDC_PORT_DEVICE);
            ClickTab(dlg, 1);
            ChooseListItem(dlg, IDC_COMBO_PORT, QStringLiteral("COM5"));
            QCOMPARE(line->text(), QStringLiteral("COM5: no device present"));
            // The device on COM5 is made while tab 0 is shown, and showing tab 1 again brings it
            // into the line.
            ClickTab(dlg, 0);
            SilentDevice device(folder_->Ports(), 5);
            ClickTab(dlg, 1);
            QVERIFY2(line->text().startsWith(QStringLiteral("COM5 opens ") + QString::fromStdString(device.Path())),
                     qPrintable(line->text()));
        });
    }

    // A COM name whose link has lost its device stands for no device, never
    // for the n-th device present (COM1 would be the first one).
    void aLinkWhoseDeviceHasGoneNamesNoDevice() {
        std::filesystem::create_directories(folder_->Ports());
        // COM1 is a link to a terminal that does not exist, so its device is gone.
        std::filesystem::create_symlink("/dev/pts/999999", folder_->Ports() / "COM1");
        RunProgram([&](CDownloadDlg& dlg) {
            QLabel* line = Control<QLabel>(dlg.m_commPage, IDC_PORT_DEVICE);
            ClickTab(dlg, 1);
            ChooseListItem(dlg, IDC_COMBO_PORT, QStringLiteral("COM1"));
            QCOMPARE(line->text(), QStringLiteral("COM1: no device present"));
        });
    }

    void nothingIsKeptForTheNextStart() {
        // The first run chooses COM7 and 9600; the second starts again at COM1 and 115200.
        RunProgram([](CDownloadDlg& dlg) { ChooseLink(dlg, QStringLiteral("COM7"), QStringLiteral("9600")); });
        RunProgram([](CDownloadDlg& dlg) {
            QCOMPARE(Control<QComboBox>(dlg.m_commPage, IDC_COMBO_PORT)->currentText(), QStringLiteral("COM1"));
            QCOMPARE(Control<QComboBox>(dlg.m_commPage, IDC_COMBO_BAUD)->currentText(), QStringLiteral("115200"));
        });
    }

private:
    // Recreated in init and dropped in cleanup, so each test's COM names have their own folder.
    std::unique_ptr<PortsFolder> folder_;
};

PELMORA_UI_TEST_MAIN(CommPageTest)
#include "comm_page_test.moc"
