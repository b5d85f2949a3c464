#pragma once

#include "app_page.h"
#include "comm_page.h"
#include "dialog/controls.h"
#include "dialog/dialog.h"
#include "dialog/icon.h"

// The main window: a fixed-size dialog whose tab control shows the
// Application page or the Comm Setting page.
class CDownloadDlg : public dlg::Dialog {
public:
    CDownloadDlg();

    dlg::TabCtrl m_tab;
    CAppPage m_appPage;
    CCommPage m_commPage;
    dlg::Icon m_hIcon;

    void OnSysCommand(unsigned nID, long lParam);
    void OnPaint();
    dlg::Icon OnQueryDragIcon();
    void OnSelchangeTab(dlg::NotifyHeader* pNMHDR, long* pResult);
    void OnDestroy();

protected:
    void DoDataExchange(dlg::DataExchange& dx) override;
    bool OnInitDialog() override;
    dlg::MessageMap GetMessageMap() const override;
};
