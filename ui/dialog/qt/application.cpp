/*
 * Sets the process-wide Qt identity and style before any window is made, and names the program
 * after its executable file.
 */
#include "application.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>

#include "qt_icons.h"
#include "resource_ids.h"
#include "version_info.h"
#include "window_peer.h"

namespace dlgqt {

void ConfigureApplication(QApplication& application) {
    QApplication::setApplicationName(QString::fromUtf8(res::version::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(res::version::kVersionText));
    QApplication::setDesktopFileName(QStringLiteral("pelmora"));
    QApplication::setWindowIcon(ToQIcon(dlg::Icon(IDR_MAINFRAME)));
    // One style on every desktop, so template layouts look the same everywhere.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

}  // namespace dlgqt

namespace dlg {

std::string ExecutableName() {
    // completeBaseName drops only the last suffix and the folders: "/opt/x/tool.bin.exe" gives
    // "tool.bin".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

}  // namespace dlg
