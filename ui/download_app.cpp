#include "download_app.h"

#include "download_dlg.h"

CDownloadApp theApp;

bool CDownloadApp::InitInstance() {
    CDownloadDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // No message loop follows: the program ends with its main window.
    return false;
}
