#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dlg {

// OFN_ flags of a file dialog, with their Win32 values.
inline constexpr unsigned kOfnOverwritePrompt = 0x0002;
inline constexpr unsigned kOfnHideReadOnly = 0x0004;
inline constexpr unsigned kOfnFileMustExist = 0x1000;

// What a file dialog is asked for. The filter is written as pairs of a
// shown name and a pattern, each followed by '|', the list ended by "||":
// "*.bin|*.bin|*.apk|*.apk||".
struct FileDialogRequest {
    bool open = true;
    std::string defaultExtension;
    std::string fileName;
    unsigned flags = 0;
    std::string filter;
};

// Shows the dialog; the full path of the chosen file, or nothing when the
// operator cancelled or the dialog failed.
using FileDialogRunner = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// The toolkit's own file dialog.
std::optional<std::string> RunToolkitFileDialog(const FileDialogRequest& request);

// Replaces the toolkit's file dialog, for tests; an empty runner puts it back.
void SetFileDialogRunner(FileDialogRunner runner);

class FileDialog {
public:
    FileDialog(bool openFileDialog, std::string defaultExtension, std::string fileName, unsigned flags,
               std::string filter);

    // IDOK when a file was chosen, IDCANCEL otherwise.
    int DoModal();
    std::string GetPathName() const { return path_; }

private:
    FileDialogRequest request_;
    std::string path_;
};

}  // namespace dlg
