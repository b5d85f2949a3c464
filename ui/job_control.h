#pragma once

#include <atomic>
#include <string>

class CDownloadDlg;

// The main window; the download worker reaches the Application page
// through it. Set once the main window has made its pages.
extern CDownloadDlg* g_pMainDlg;

// Workers that Run started and that have not returned yet, including those
// that found another download running. The main window waits for none
// to be left before its pages go away.
extern std::atomic<int> g_nLiveWorkers;

// The download worker: one job, on the Application page of g_pMainDlg, for
// the image `path` that its own Run chose.
void DownloadThread(std::string path);
