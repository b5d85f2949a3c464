/*
 * Binds the Application page's buttons, path box, tick and status line to members, and routes the
 * three buttons and the check box to handlers. The engine's report calls come from the download
 * worker. They are handed to the window thread with CallOnWindowThread, which waits until they
 * have run.
 */
#include "app_page.h"

#include "dialog/file_dialog.h"
#include "resource_ids.h"

namespace {

constexpr dlg::MessageEntry kMessages[] = {
    dlg::OnBnClicked<&CAppPage::OnBrowseApp>(IDC_BTN_APP),
    dlg::OnBnClicked<&CAppPage::OnRun>(IDC_BTN_RUN),
    dlg::OnBnClicked<&CAppPage::OnStop>(IDC_BTN_STOP),
    dlg::OnBnClicked<&CAppPage::OnApplicationCheck>(IDC_CHECK_APP),
};

}  // namespace

CAppPage::CAppPage() : dlg::Dialog(IDD_APP_PAGE) {}

dlg::MessageMap CAppPage::GetMessageMap() const { return kMessages; }

void CAppPage::DoDataExchange(dlg::DataExchange& dx) {
    dx.Control(IDC_BTN_STOP, m_btnStop);
    dx.Control(IDC_BTN_RUN, m_btnRun);
    dx.Control(IDC_BTN_APP, m_btnApp);
    dx.Text(IDC_EDIT_APP, m_strAppPath);
    dx.Check(IDC_CHECK_APP, m_bApplication);
    dx.Text(IDC_STATUS, m_strStatus);
}

void CAppPage::OnBrowseApp() {
    // The filter offers .bin and .apk images, and the chosen file must exist.
    dlg::FileDialog fileDlg(true, "", "", dlg::kOfnFileMustExist | dlg::kOfnHideReadOnly | dlg::kOfnOverwritePrompt,
                            "*.bin|*.bin|*.apk|*.apk||");
    if (fileDlg.DoModal() != IDOK) {
        return;
    }
    // Read the controls back first, so that writing the members out changes
    // the path box only: the status line keeps the engine's latest report
    // instead of an old copy.
    UpdateData(true);
    m_strAppPath = fileDlg.GetPathName();
    UpdateData(false);
}

// Reading the controls back keeps m_bApplication in step with the tick as soon as it changes.
void CAppPage::OnApplicationCheck() { UpdateData(true); }

void CAppPage::SetStatusText(std::string_view text) {
    // If the window is gone, the call is dropped and nothing is shown.
    CallOnWindowThread([this, line = std::string(text)] { SetItemText(IDC_STATUS, line); });
}

void CAppPage::ShowMessageBox(std::string_view text) {
    CallOnWindowThread([this, message = std::string(text)] { MessageBoxOk(message); });
}

// Returns the path the job's worker set, not the current text of the path box.
std::string CAppPage::AppPath() { return m_jobPath.Get(); }
