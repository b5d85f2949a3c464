// Run and Stop of the Application page, and the worker Run starts.
#include "job_control.h"

#include "download_dlg.h"
#include "download_job.h"
#include "download_sequence.h"
#include "job_flags.h"
#include "platform/thread.h"

CDownloadDlg* g_pMainDlg = nullptr;
std::atomic<int> g_nLiveWorkers{0};

void DownloadThread() {
    RunDownloadJob(&g_pMainDlg->m_appPage);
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
    m_jobPath.Set(m_strAppPath);
    g_nLiveWorkers.fetch_add(1);
    if (!plat::StartDetachedThread(DownloadThread)) {
        g_nLiveWorkers.fetch_sub(1);
        SetStatus(this, "Create thread failed.");
    }
}

void CAppPage::OnStop() { g_bStop.store(true); }
