#pragma once

#include <string>
#include <string_view>

#include "dialog/controls.h"
#include "dialog/dialog.h"
#include "download_owner.h"
#include "job_path.h"

// The "Application" page: the image file, the tick that says it is to be
// sent, Run and Stop, and the status line. It owns the engine's reports.
class CAppPage : public dlg::Dialog, public IDownloadOwner {
public:
    CAppPage();

    dlg::Button m_btnStop;
    dlg::Button m_btnRun;
    dlg::Button m_btnApp;
    std::string m_strAppPath;
    int m_bApplication = 0;
    std::string m_strStatus;

    void OnBrowseApp();
    void OnRun();
    void OnStop();
    void OnApplicationCheck();

    // The engine's side, called on the download worker.
    void SetStatusText(std::string_view text) override;
    void ShowMessageBox(std::string_view text) override;
    std::string AppPath() override;
    // The path of the job that has just claimed the engine, set by its worker.
    void SetJobPath(std::string path) { m_jobPath.Set(std::move(path)); }

protected:
    void DoDataExchange(dlg::DataExchange& dx) override;
    dlg::MessageMap GetMessageMap() const override;

private:
    JobPath m_jobPath;
};
