#include "file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace dlg {
namespace {

// "*.bin|*.bin|*.apk|*.apk||" as Qt's name filters. A label that is its own
// pattern stands alone, as the Windows dialog shows it ("*.bin", not
// "*.bin (*.bin)"); any other label takes Qt's "label (patterns)" form.
QStringList NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (parts[i] == patterns ? patterns : QStringLiteral("%1 (%2)").arg(parts[i], patterns));
    }
    return filters;
}

}  // namespace

std::optional<std::string> RunToolkitFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((request.flags & kOfnFileMustExist) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.fileName.empty()) {
        dialog.selectFile(QString::fromStdString(request.fileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace dlg
