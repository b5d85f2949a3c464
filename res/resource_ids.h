#pragma once

// Resource and control identifiers, shared by the page logic and every
// toolkit backend. The numbers are those of the program's resources.

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_APP_PAGE = 129;
inline constexpr int IDD_COMM_PAGE = 130;
inline constexpr int IDI_APP = 133;
inline constexpr int IDI_RUN = 134;
inline constexpr int IDI_STOP = 135;

inline constexpr int IDC_TAB = 1000;
inline constexpr int IDC_CHECK_APP = 1005;
inline constexpr int IDC_EDIT_APP = 1006;
inline constexpr int IDC_BTN_APP = 1007;
inline constexpr int IDC_BTN_RUN = 1008;
inline constexpr int IDC_BTN_STOP = 1009;
inline constexpr int IDC_STATUS = 1010;
inline constexpr int IDC_COMBO_PORT = 1015;
inline constexpr int IDC_COMBO_BAUD = 1016;
// The line under the lists that names the device behind the chosen COM name.
inline constexpr int IDC_PORT_DEVICE = 1017;

// Controls that nobody addresses.
inline constexpr int IDC_STATIC = -1;

// System-menu command of the About entry. The low four bits are the
// system's own, so only (id & 0xFFF0) identifies it.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// windows.h defines the same values as macros; whichever comes first wins.
#ifndef IDOK
inline constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
inline constexpr int IDCANCEL = 2;
#endif
