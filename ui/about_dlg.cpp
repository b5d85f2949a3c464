/*
 * The About box is its template, IDD_ABOUTBOX, and has no handlers.
 */
#include "about_dlg.h"

#include "resource_ids.h"

CAboutDlg::CAboutDlg() : dlg::Dialog(IDD_ABOUTBOX) {}
