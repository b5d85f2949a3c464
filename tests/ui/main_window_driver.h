#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "download_dlg.h"

class QTimer;

// Drives the real program in a test: the application object runs the main
// window modally, as the program does, and `steps` run inside its loop.
// Afterwards the window is closed as an operator would, if it is still open.
// Returns what InitInstance returned.
bool RunProgram(const std::function<void(CDownloadDlg&)>& steps);

// The main window's widget.
QWidget* MainWidget(CDownloadDlg& dlg);

// Controls of the pages, by id.
template <typename W>
W* Control(dlg::Dialog& page, int id);

QLabel* StatusLine(CDownloadDlg& dlg);
QString StatusText(CDownloadDlg& dlg);

// What an operator does.
void ClickButton(dlg::Dialog& page, int id);
void ClickTick(CDownloadDlg& dlg);
void TypePath(CDownloadDlg& dlg, const QString& path);
void ClickTab(CDownloadDlg& dlg, int index);
// Opens the list and clicks the item with this text.
void ChooseListItem(CDownloadDlg& dlg, int id, const QString& text);
// Selects port and speed on the Comm Setting page, then comes back.
void ChooseLink(CDownloadDlg& dlg, const QString& port, const QString& baud);

// Closes every message box that comes up, remembering what each said.
class MessageBoxWatcher {
public:
    struct Seen {
        QString caption;
        QString text;
        QStringList buttons;
        int liveWorkers;  // workers that had not returned while the box was up
    };

    MessageBoxWatcher();
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    const std::vector<Seen>& Boxes() const { return seen_; }

private:
    QTimer* timer_;
    std::vector<Seen> seen_;
};

// Resets what one test may leave for the next in this process: the link
// settings, the stop flag and the file dialog.
void ResetProgramState();
