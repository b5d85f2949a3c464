/*
 * Runs file dialogs through a replaceable runner kept in a function-local static, and falls back
 * to the toolkit's dialog while that runner is empty.
 */
#include "file_dialog.h"

#include "resource_ids.h"

namespace dlg {
namespace {

FileDialogRunner& Runner() {
    static FileDialogRunner runner;
    return runner;
}

}  // namespace

void SetFileDialogRunner(FileDialogRunner runner) { Runner() = std::move(runner); }

FileDialog::FileDialog(bool openFileDialog, std::string defaultExtension, std::string fileName, unsigned flags,
                       std::string filter)
    : request_{openFileDialog, std::move(defaultExtension), std::move(fileName), flags, std::move(filter)} {}

int FileDialog::DoModal() {
    const std::optional<std::string> chosen = Runner() ? Runner()(request_) : RunToolkitFileDialog(request_);
    // Cancel or failure leaves any earlier path in place; a chosen path replaces it for
    // GetPathName.
    if (!chosen) {
        return IDCANCEL;
    }
    path_ = *chosen;
    return IDOK;
}

}  // namespace dlg
