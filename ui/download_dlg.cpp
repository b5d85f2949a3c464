#include "download_dlg.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "about_dlg.h"
#include "dialog/message_loop.h"
#include "dialog/paint_dc.h"
#include "iconic_icon.h"
#include "job_control.h"
#include "job_flags.h"
#include "resource_ids.h"
#include "string_table.h"

namespace {

constexpr dlg::MessageEntry kMessages[] = {
    dlg::OnWmSysCommand<&CDownloadDlg::OnSysCommand>(),
    dlg::OnWmPaint<&CDownloadDlg::OnPaint>(),
    dlg::OnWmQueryDragIcon<&CDownloadDlg::OnQueryDragIcon>(),
    dlg::OnTcnSelchange<&CDownloadDlg::OnSelchangeTab>(IDC_TAB),
    dlg::OnWmDestroy<&CDownloadDlg::OnDestroy>(),
};

// A stop wakes the worker's wait or cancels its write at once; it then closes
// the port in 50 ms.
constexpr std::chrono::milliseconds kWorkerEndWait{2000};

}  // namespace

CDownloadDlg::CDownloadDlg() : dlg::Dialog(IDD_MAIN), m_hIcon(dlg::LoadIconResource(IDR_MAINFRAME)) {}

dlg::MessageMap CDownloadDlg::GetMessageMap() const { return kMessages; }

void CDownloadDlg::DoDataExchange(dlg::DataExchange& dx) { dx.Control(IDC_TAB, m_tab); }

bool CDownloadDlg::OnInitDialog() {
    dlg::Dialog::OnInitDialog();

    if (dlg::SystemMenu* pSysMenu = GetSystemMenu()) {
        const std::string_view strAboutMenu = res::LoadResString(IDS_ABOUTBOX);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendSeparator();
            pSysMenu->AppendString(IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_tab.InsertItem(0, "Application");
    m_tab.InsertItem(1, "Comm Setting");

    // The 20 pixels leave room for the row of tabs.
    dlg::Rect rc;
    m_tab.GetClientRect(&rc);
    rc.left += 1;
    rc.top += 20;
    rc.right -= 2;
    rc.bottom -= 1;

    m_appPage.Create(IDD_APP_PAGE, &m_tab);
    m_commPage.Create(IDD_COMM_PAGE, &m_tab);
    m_appPage.MoveWindow(rc.left, rc.top, rc.Width(), rc.Height(), true);
    m_commPage.MoveWindow(rc.left, rc.top, rc.Width(), rc.Height(), true);
    m_appPage.ShowWindow(dlg::ShowCommand::kShow);

    m_appPage.m_btnRun.SetIcon(dlg::LoadIconResource(IDI_RUN));
    m_appPage.m_btnStop.SetIcon(dlg::LoadIconResource(IDI_STOP));
    m_appPage.m_btnApp.SetIcon(dlg::LoadIconResource(IDI_APP));

    g_pMainDlg = this;
    return true;
}

void CDownloadDlg::OnSysCommand(unsigned nID, long) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CDownloadDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    dlg::PaintDC dc(*this);
    dc.EraseIconBackground();
    dlg::Rect rect;
    GetClientRect(&rect);
    const dlg::Point at = IconicIconPosition({rect.Width(), rect.Height()}, dlg::SystemIconSize());
    dc.DrawIcon(at.x, at.y, m_hIcon);
}

dlg::Icon CDownloadDlg::OnQueryDragIcon() { return m_hIcon; }

void CDownloadDlg::OnSelchangeTab(dlg::NotifyHeader*, long* pResult) {
    switch (m_tab.GetCurSel()) {
    case 0:
        m_appPage.ShowWindow(dlg::ShowCommand::kShow);
        m_commPage.ShowWindow(dlg::ShowCommand::kHide);
        break;
    case 1:
        m_appPage.ShowWindow(dlg::ShowCommand::kHide);
        m_commPage.ShowWindow(dlg::ShowCommand::kShow);
        break;
    default: break;
    }
    *pResult = 0;
}

void CDownloadDlg::OnDestroy() {
    // A download still running reports to the pages that are about to go:
    // stop it, and let it close the port. Its reports are no longer carried
    // to the window, so it cannot wait on it.
    if (g_nLiveWorkers.load() == 0) {
        return;
    }
    RequestStop();
    if (!dlg::PumpMessagesUntil([] { return g_nLiveWorkers.load() == 0; }, kWorkerEndWait)) {
        // A worker that still runs would use the pages after they are gone.
        std::_Exit(EXIT_FAILURE);
    }
}
