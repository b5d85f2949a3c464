// Run and Stop of the Application page, and the worker Run starts.
#include "job_control.h"

#include "download_dlg.h"
#include "download_job.h"
#include "download_sequence.h"
#include "job_flags.h"
#include "platform/thread.h"

CDownloadDlg* g_pMainDlg = nullptr;
std::atomic<int> g_nLiveWorkers{0};

void DownloadThread(std::string path) {
    CAppPage& page = g_pMainDlg->m_appPage;
    // A worker that finds a job running leaves that job's path alone.
    RunDownloadJob(&page, [&page, &path] { page.SetJobPath(std::move(path)); });
    g_nLiveWorkers.fetch_sub(1);
}

void CAppPage::OnRun() {
    g_bStop.store(false);
    // What the boxes show now, also a path typed after the last click on the tick box.
    UpdateData(true);
    if (m_bApplication == 0 || m_strAppPath.empty()) {
        MessageBoxOk("Please select application !");
        return;
    }
    g_nLiveWorkers.fetch_add(1);
    if (!plat::StartDetachedThread([path = m_strAppPath] { DownloadThread(path); })) {
        g_nLiveWorkers.fetch_sub(1);
        SetStatus(this, "Create thread failed.");
    }
}

void CAppPage::OnStop() { RequestStop(); }
