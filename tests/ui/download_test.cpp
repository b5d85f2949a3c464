// The whole program against the virtual device over a pseudo-terminal: a
// download driven through the window, and a window closed mid-transfer.
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "dialog/file_dialog.h"
#include "file_bytes.h"
#include "job_control.h"
#include "job_flags.h"
#include "loader_device.h"
#include "main_window_driver.h"
#include "ports_folder.h"
#include "resource_ids.h"
#include "silent_device.h"
#include "ui_test_main.h"

namespace {

constexpr int kWait = 30000;  // ms; reached only when a test fails

}  // namespace

class DownloadTest : public QObject {
    Q_OBJECT

private slots:
    // State and ports folder are new for each test.
    void init() {
        ResetProgramState();
        folder_ = std::make_unique<PortsFolder>();
    }

    void cleanup() {
        // The dialog runner is cleared so a runner from one test, with its captured path, never
        // answers in the next.
        dlg::SetFileDialogRunner({});
        folder_.reset();
    }

    void aDownloadThroughTheWindowDeliversTheImage() {
        // Five times 4096 plus 123 gives 20603 bytes, so the image does not end on a 4096-byte
        // boundary.
        const auto image = folder_->WriteFile("firmware.bin", VariedBytes(5 * 4096 + 123));
        const auto received = folder_->Path() / "received.bin";
        // The loader sits behind COM7, the port ChooseLink then selects.
        LoaderDevice loader(folder_->Ports(), 7, received, {"--once"});
        QVERIFY2(!loader.Path().empty(), loader.Process().Stderr().c_str());
        dlg::SetFileDialogRunner([&](const dlg::FileDialogRequest&) { return std::optional(image.string()); });

        QStringList shown;
        const bool more = RunProgram([&](CDownloadDlg& dlg) {
            ChooseLink(dlg, QStringLiteral("COM7"), QStringLiteral("115200"));
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            // What the status line shows while the window keeps working.
            QTimer watch;
            // Records the status line only when it differs from the last entry, giving the
            // sequence of reports without repeats.
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (shown.isEmpty() || shown.back() != StatusText(dlg)) {
                    shown << StatusText(dlg);
                }
            });
            // Polls every 2 ms while the waits below keep the event loop running.
            watch.start(2);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("APP DownLoad Success !"), kWait);
            QTRY_COMPARE(g_nLiveWorkers.load(), 0);
        });
        QVERIFY(!more);
        QCOMPARE(shown.back(), QStringLiteral("APP DownLoad Success !"));
        // The 0% progress report was seen along the way; on failure every recorded line is
        // printed.
        QVERIFY2(shown.contains(QStringLiteral("Application...0%")), qPrintable(shown.join(" | ")));
        QCOMPARE(loader.Process().Wait(kWait), 0);
        QVERIFY(FileContents(received) == FileContents(image));
    }

    // Closing stops the transfer and waits for the worker to close the port
    // before the pages go; then the program ends.
    void closingTheWindowMidTransferEndsTheProgram() {
        // 64 KiB sent at 9600 baud takes long enough that the transfer is still running when the
        // window closes.
        const auto image = folder_->WriteFile("firmware.bin", VariedBytes(64 * 1024));
        const auto received = folder_->Path() / "received.bin";
        // The loader runs at 9600 baud, the same speed the link chooses.
        LoaderDevice loader(folder_->Ports(), 8, received, {"--baud", "9600"});
        QVERIFY2(!loader.Path().empty(), loader.Process().Stderr().c_str());
        dlg::SetFileDialogRunner([&](const dlg::FileDialogRequest&) { return std::optional(image.string()); });

        bool closed = false;
        const bool more = RunProgram([&](CDownloadDlg& dlg) {
            ChooseLink(dlg, QStringLiteral("COM8"), QStringLiteral("9600"));
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // The wait ends at the first progress report, so the close below lands mid-transfer.
            QTRY_VERIFY_WITH_TIMEOUT(StatusText(dlg).startsWith(QStringLiteral("Application...")), kWait);
            QVERIFY(g_bBusy.load());
            // Closing the main widget is all that ends the program here; no Stop is pressed first.
            MainWidget(dlg)->close();
            closed = true;
        });
        QVERIFY(closed);
        QVERIFY(!more);
        // When RunProgram returns, no worker is alive, the busy flag is clear, the port is
        // released, and the received file is shorter than the image.
        QCOMPARE(g_nLiveWorkers.load(), 0);
        QVERIFY(!g_bBusy.load());
        QVERIFY(DeviceReleased(loader.Path()));
        QVERIFY(FileContents(received).size() < FileContents(image).size());
    }

private:
    std::unique_ptr<PortsFolder> folder_;
};

PELMORA_UI_TEST_MAIN(DownloadTest)
#include "download_test.moc"
