// The Application page with real widgets: browsing, the tick, Run's
// refusals, Run and Stop against a device that never answers, and the
// mends (Run reads the boxes, browsing keeps the status line, the worker
// keeps the path of its own Run, a refused Run leaves the running job's file).
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/file_dialog.h"
#include "dialog/window_peer.h"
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

constexpr int kWait = 20000;  // ms; reached only when a test fails

// Turns a filesystem path into the QString the path box shows, so box text and paths can be
// compared directly.
QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

class AppPageTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from reset program state and a fresh ports folder, and with no recorded
    // dialog requests, so request counts in a test begin at zero.
    void init() {
        ResetProgramState();
        folder_ = std::make_unique<PortsFolder>();
        requests_.clear();
    }

    void cleanup() {
        // Waits until no download worker is alive before the dialog runner is cleared and the
        // folder is deleted, so the next test's reset never meets a worker from this one.
        QTRY_COMPARE_WITH_TIMEOUT(g_nLiveWorkers.load(), 0, kWait);
        dlg::SetFileDialogRunner({});
        folder_.reset();
    }

    void browseConfirmedShowsTheFullPathAndLeavesTheTick() {
        const auto image = folder_->WriteFile("firmware.bin", VariedBytes(100));
        // Choose makes every file dialog answer with this path and records the request it was
        // given.
        Choose(image.string());
        RunProgram([&](CDownloadDlg& dlg) {
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            QCOMPARE(Control<QLineEdit>(dlg.m_appPage, IDC_EDIT_APP)->text(), Q(image));
            QCOMPARE(dlg.m_appPage.m_strAppPath, image.string());
            // A confirmed browse fills the box and m_strAppPath but leaves the tick box as it was,
            // here unchecked.
            QVERIFY(!Control<QCheckBox>(dlg.m_appPage, IDC_CHECK_APP)->isChecked());
            QCOMPARE(StatusText(dlg), QString());
        });
        QCOMPARE(requests_.size(), std::size_t{1});
        const dlg::FileDialogRequest& request = requests_.front();
        QVERIFY(request.open);
        // The request is checked field by field: an open dialog, this exact flag word, and the
        // pipe-separated filter string ending in a double bar.
        QCOMPARE(request.flags, 0x1006U);
        QCOMPARE(request.filter, std::string("*.bin|*.bin|*.apk|*.apk||"));
        QVERIFY(request.defaultExtension.empty());
        QVERIFY(request.fileName.empty());
    }

    void browseCancelledChangesNothing() {
        SilentDevice device(folder_->Ports(), 1);
        ChooseNothing();
        RunProgram([&](CDownloadDlg& dlg) {
            // A typed path, a tick and a Run stopped by the operator come first, so there is a
            // status line, a path and a tick for the cancelled browse to leave alone.
            TypePath(dlg, QStringLiteral("/tmp/typed.bin"));
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);

            // The cancelled dialog returns an empty optional, and the box text, the tick and the
            // status line all keep their earlier values.
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            QCOMPARE(Control<QLineEdit>(dlg.m_appPage, IDC_EDIT_APP)->text(), QStringLiteral("/tmp/typed.bin"));
            QVERIFY(Control<QCheckBox>(dlg.m_appPage, IDC_CHECK_APP)->isChecked());
            QCOMPARE(StatusText(dlg), QStringLiteral("User Stop!"));
        });
        // The dialog was still asked once, although its answer was a cancel.
        QCOMPARE(requests_.size(), std::size_t{1});
    }

    // Each row leaves out either a ticked box or a path, the two things Run needs: a browsed path
    // without a tick, a tick without a path, and a typed path without a tick.
    void runRefusesWithoutTickOrPath_data() {
        QTest::addColumn<bool>("browse");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("tick");
        QTest::newRow("a file browsed, not ticked") << true << QString() << false;
        QTest::newRow("ticked, no file") << false << QString() << true;
        QTest::newRow("a path typed, never ticked") << false << QStringLiteral("/tmp/typed.bin") << false;
    }

    void runRefusesWithoutTickOrPath() {
        QFETCH(bool, browse);
        QFETCH(QString, typed);
        QFETCH(bool, tick);
        // A file is offered in every row, but only the row with browse set ever opens the dialog.
        Choose(folder_->WriteFile("firmware.bin", VariedBytes(100)).string());
        MessageBoxWatcher boxes;
        RunProgram([&](CDownloadDlg& dlg) {
            if (browse) {
                ClickButton(dlg.m_appPage, IDC_BTN_APP);
            }
            if (!typed.isEmpty()) {
                TypePath(dlg, typed);
            }
            if (tick) {
                ClickTick(dlg);
            }
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // Right after the click no worker is alive and the status line is still empty, so the
            // refusal happens before any job starts.
            QCOMPARE(g_nLiveWorkers.load(), 0);
            QCOMPARE(StatusText(dlg), QString());
        });
        // Exactly one box, with the refusal text, the literal caption and a single button.
        QCOMPARE(boxes.Boxes().size(), std::size_t{1});
        const MessageBoxWatcher::Seen& box = boxes.Boxes().front();
        QCOMPARE(box.text, QStringLiteral("Please select application !"));
        QCOMPARE(box.caption, QStringLiteral("app_page_test"));
        QCOMPARE(box.buttons.size(), 1);
    }

    // The tick takes a typed path, after which Run starts.
    void tickingAfterARefusalLetsRunStart() {
        SilentDevice device(folder_->Ports(), 1);
        MessageBoxWatcher boxes;
        RunProgram([&](CDownloadDlg& dlg) {
            TypePath(dlg, QStringLiteral("/tmp/typed.bin"));
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // The first Run, made before the tick, is refused with one box.
            QCOMPARE(boxes.Boxes().size(), std::size_t{1});
            ClickTick(dlg);
            // Ticking copies the typed path into m_strAppPath, which the second Run then uses.
            QCOMPARE(dlg.m_appPage.m_strAppPath, std::string("/tmp/typed.bin"));
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);
        });
        // The box count is still one, so the second Run was not refused.
        QCOMPARE(boxes.Boxes().size(), std::size_t{1});
    }

    void stopDuringTheHandshakeEndsItAndClosesThePort() {
        SilentDevice device(folder_->Ports(), 1);
        // The handshake needs no file content; the image only gives Run a real path.
        Choose(folder_->WriteFile("firmware.bin", VariedBytes(100)).string());
        RunProgram([&](CDownloadDlg& dlg) {
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            std::string sent;
            // Each poll's bytes are appended to sent, so the search covers everything read so far;
            // the wait ends once a 'Z' has reached the device, which puts the Stop inside the
            // handshake.
            QTRY_VERIFY((sent += device.Received()).find('Z') != std::string::npos);
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);
            QTRY_COMPARE(g_nLiveWorkers.load(), 0);
            // After the worker ends, the busy and stop flags are both clear and the device shows
            // the port released.
            QVERIFY(!g_bBusy.load());
            QVERIFY(!g_bStop.load());
            QVERIFY(device.Released());
        });
    }

    void stopWhileIdleChangesNothingAndTheNextRunStarts() {
        SilentDevice device(folder_->Ports(), 1);
        Choose(folder_->WriteFile("firmware.bin", VariedBytes(100)).string());
        MessageBoxWatcher boxes;
        RunProgram([&](CDownloadDlg& dlg) {
            // Stop with no job running leaves the status line empty but does set the stop flag.
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QCOMPARE(StatusText(dlg), QString());
            QVERIFY(g_bStop.load());
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // Run clears the stop flag left by the idle Stop; it is checked right after the click,
            // before the new job could read it.
            QVERIFY(!g_bStop.load());
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);
        });
        // No refusal box came up, neither for the idle Stop nor for the Run after it.
        QVERIFY(boxes.Boxes().empty());
    }

    // The second worker finds the first running and ends at once, without
    // touching the port or the status line.
    void twoQuickRunsStartOneTransfer() {
        SilentDevice device(folder_->Ports(), 1);
        Choose(folder_->WriteFile("firmware.bin", VariedBytes(100)).string());
        RunProgram([&](CDownloadDlg& dlg) {
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // Two Runs back to back start two workers, and the count settling at one shows the
            // second has ended.
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE(g_nLiveWorkers.load(), 1);
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            // The busy flag stays set while the one remaining job is running.
            QVERIFY(g_bBusy.load());
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);
            QTRY_COMPARE(g_nLiveWorkers.load(), 0);
            // Stopping the single job releases the device as in the one-Run case.
            QVERIFY(device.Released());
        });
    }

    // Mend: Run sends what the path box shows when it is pressed, also a
    // path typed after the last click on the tick box.
    void runSendsThePathTheBoxShows() {
        // The two files differ in size and content, so the received file shows which one was sent.
        const auto browsed = folder_->WriteFile("browsed.bin", VariedBytes(5000));
        const auto typed = folder_->WriteFile("typed.bin", VariedBytes(7000));
        const auto received = folder_->Path() / "received.bin";
        LoaderDevice loader(folder_->Ports(), 1, received, {"--once"});
        // An empty loader path means the loader did not come up; its stderr becomes the failure
        // message.
        QVERIFY2(!loader.Path().empty(), loader.Process().Stderr().c_str());
        Choose(browsed.string());
        RunProgram([&](CDownloadDlg& dlg) {
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            // The path is typed after the tick, so only the box holds it when Run is pressed; the
            // browsed file is the one in m_strAppPath before that.
            TypePath(dlg, Q(typed));
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("APP DownLoad Success !"), kWait);
        });
        // The loader exits with code 0 and the bytes it received equal the typed file, not the
        // browsed one.
        QCOMPARE(loader.Process().Wait(kWait), 0);
        QVERIFY(FileContents(received) == FileContents(typed));
    }

    // Mend: a confirmed browse changes the path only; the status line keeps
    // the engine's latest report, not the copy of the last tick click.
    void browsingKeepsTheLatestReport() {
        const auto image = folder_->WriteFile("firmware.bin", VariedBytes(3000));
        const auto received = folder_->Path() / "received.bin";
        LoaderDevice loader(folder_->Ports(), 1, received, {"--once"});
        QVERIFY2(!loader.Path().empty(), loader.Process().Stderr().c_str());
        Choose(image.string());
        RunProgram([&](CDownloadDlg& dlg) {
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            // The tick is clicked before any report, so a status line rebuilt from this moment
            // would be empty.
            ClickTick(dlg);  // while the status line is still empty
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("APP DownLoad Success !"), kWait);
            QTRY_COMPARE(g_nLiveWorkers.load(), 0);
            // A second browse after the job has finished and all workers are gone.
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            // The status line still shows the engine's last report, while the path is the browsed
            // image and the box stays ticked.
            QCOMPARE(StatusText(dlg), QStringLiteral("APP DownLoad Success !"));
            QCOMPARE(Control<QLineEdit>(dlg.m_appPage, IDC_EDIT_APP)->text(), Q(image));
            QVERIFY(Control<QCheckBox>(dlg.m_appPage, IDC_CHECK_APP)->isChecked());
        });
    }

    // Mend: the worker's path is the copy Run took; browsing and ticking
    // during the job change the next Run only.
    void theWorkerKeepsThePathOfItsRun() {
        SilentDevice device(folder_->Ports(), 1);
        const auto first = folder_->WriteFile("first.bin", VariedBytes(100));
        const auto second = folder_->WriteFile("second.bin", VariedBytes(100));
        Choose(first.string());
        RunProgram([&](CDownloadDlg& dlg) {
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            // A new browse answer and a browse while the first job is still in its handshake.
            Choose(second.string());
            ClickButton(dlg.m_appPage, IDC_BTN_APP);
            // Two clicks leave the tick box as it was before them, checked, after taking the new
            // path into m_strAppPath.
            ClickTick(dlg);
            ClickTick(dlg);
            // m_strAppPath holds the new path, while AppPath, the copy the running worker reads,
            // still returns the first file.
            QCOMPARE(dlg.m_appPage.m_strAppPath, second.string());
            QCOMPARE(dlg.m_appPage.AppPath(), first.string());
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);
        });
    }

    // The toolkit's own dialog labels its filters as Windows does, in order.
    void theFileDialogOffersBinThenApk() {
        QStringList filters;
        QStringList shown;
        // A zero-delay timer fires inside the modal dialog's own event loop, where it can read the
        // dialog's filters and then reject it.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            filters = dialog->nameFilters();
            // If no combo with this object name is found, shown stays empty and the comparison
            // with filters below fails.
            if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < types->count(); ++i) {
                    shown << types->itemText(i);
                }
            }
            dialog->reject();
        });
        const dlg::FileDialogRequest request{true, "bin", "", 0x1006U, "*.bin|*.bin|*.apk|*.apk||"};
        // A rejected dialog yields an empty optional.
        QVERIFY(!dlg::RunToolkitFileDialog(request).has_value());
        // The pipe-separated filter string becomes two name filters, *.bin then *.apk, and the
        // combo shows exactly those labels in that order.
        QCOMPARE(filters, (QStringList{QStringLiteral("*.bin"), QStringLiteral("*.apk")}));
        QCOMPARE(shown, filters);
    }

    // Mend: a Run refused because a job is running leaves that job's file
    // alone. The first job, still in its handshake, sends the first file.
    void aRefusedRunDoesNotChangeTheRunningJobsFile() {
        SilentDevice device(folder_->Ports(), 1);
        // Distinct sizes whose three-byte patterns are searched for in what the device receives
        // below.
        const auto first = folder_->WriteFile("first.bin", VariedBytes(0x1234));
        const auto second = folder_->WriteFile("second.bin", VariedBytes(0x5678));
        RunProgram([&](CDownloadDlg& dlg) {
            TypePath(dlg, Q(first));
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            QTRY_COMPARE(StatusText(dlg), QStringLiteral("connecting..."));
            TypePath(dlg, Q(second));
            // This Run meets a job that is already running and is refused; the box still shows the
            // second file's path.
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // The second worker has found the job busy and gone.
            QTRY_COMPARE_WITH_TIMEOUT(g_nLiveWorkers.load(), 1, kWait);
            // The test replies to the device side itself; only after this reply does the status
            // reach the handshake-success line checked next.
            device.Send("EL");
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("Hand shack success !"), kWait);
            std::string sent;
            QTRY_VERIFY_WITH_TIMEOUT(
                (sent += device.Received()).find(std::string("\x00\x12\x34", 3)) != std::string::npos, kWait);
            // The pattern for the second file's size never appears in anything the device
            // received.
            QVERIFY(sent.find(std::string("\x00\x56\x78", 3)) == std::string::npos);
            QCOMPARE(dlg.m_appPage.AppPath(), first.string());
            ClickButton(dlg.m_appPage, IDC_BTN_STOP);
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("User Stop!"), kWait);
        });
    }

    // The engine's message boxes come up on the window's thread while the
    // worker waits for them, with the program's name as caption.
    void engineMessageBoxesWaitForTheOperator() {
        const auto received = folder_->Path() / "received.bin";
        // This loader gets no extra arguments, unlike the loaders started with --once.
        LoaderDevice loader(folder_->Ports(), 1, received);
        QVERIFY2(!loader.Path().empty(), loader.Process().Stderr().c_str());
        MessageBoxWatcher boxes;
        RunProgram([&](CDownloadDlg& dlg) {
            // The path names a file never written, so the handshake succeeds and the open that
            // follows fails.
            TypePath(dlg, Q(folder_->Path() / "missing.bin"));
            ClickTick(dlg);
            ClickButton(dlg.m_appPage, IDC_BTN_RUN);
            // The box is seen while the worker is still alive, then the worker ends once the box
            // is answered.
            QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), std::size_t{1}, kWait);
            QTRY_COMPARE(g_nLiveWorkers.load(), 0);
            // The failed open leaves the status line at the handshake report.
            QCOMPARE(StatusText(dlg), QStringLiteral("Hand shack success !"));
            QVERIFY(DeviceReleased(loader.Path()));
        });
        const MessageBoxWatcher::Seen& box = boxes.Boxes().front();
        QCOMPARE(box.text, QStringLiteral("Can't open file!"));
        QCOMPARE(box.caption, QString::fromStdString(dlg::ExecutableName()));
        // The live-worker count recorded when the box came up was one, so the worker was waiting
        // while the box showed on the window's thread.
        QCOMPARE(box.liveWorkers, 1);
    }

private:
    // The path is captured by value, so a later Choose replaces the answer for later dialogs
    // without touching earlier requests.
    void Choose(const std::string& path) {
        dlg::SetFileDialogRunner([this, path](const dlg::FileDialogRequest& request) {
            requests_.push_back(request);
            return std::optional<std::string>(path);
        });
    }

    // Answers every dialog with an empty optional, as a cancelled dialog does, while still
    // recording the request.
    void ChooseNothing() {
        dlg::SetFileDialogRunner([this](const dlg::FileDialogRequest& request) {
            requests_.push_back(request);
            return std::optional<std::string>();
        });
    }

    // Recreated in init and removed in cleanup, so each test has its own ports folder and files.
    std::unique_ptr<PortsFolder> folder_;
    // Filled by the dialog runner that Choose or ChooseNothing installs; cleared in init.
    std::vector<dlg::FileDialogRequest> requests_;
};

PELMORA_UI_TEST_MAIN(AppPageTest)
#include "app_page_test.moc"
