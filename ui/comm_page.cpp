#include "comm_page.h"

#include <cstdint>
#include <optional>
#include <string>

#include "link_settings.h"
#include "platform/com_names.h"
#include "port_device_line.h"
#include "resource_ids.h"

namespace {

constexpr dlg::MessageEntry kMessages[] = {
    dlg::OnCbnSelchange<&CCommPage::OnSelchangeBaud>(IDC_COMBO_BAUD),
    dlg::OnCbnSelchange<&CCommPage::OnSelchangePort>(IDC_COMBO_PORT),
    dlg::OnWmShowWindow<&CCommPage::OnShowWindow>(),
};

struct BaudRow {
    const char* text;
    std::int32_t baud;
};

constexpr BaudRow kBauds[] = {
    {"9600", 9600},   {"14400", 14400}, {"19200", 19200},   {"28800", 28800},
    {"38400", 38400}, {"57600", 57600}, {"115200", 115200}, {"230400", 230400},
};

constexpr std::int32_t kPortCount = 20;

}  // namespace

CCommPage::CCommPage() : dlg::Dialog(IDD_COMM_PAGE) {}

dlg::MessageMap CCommPage::GetMessageMap() const { return kMessages; }

void CCommPage::DoDataExchange(dlg::DataExchange& dx) {
    dx.ListString(IDC_COMBO_BAUD, m_strBaud);
    dx.ListString(IDC_COMBO_PORT, m_strPort);
}

bool CCommPage::OnInitDialog() {
    dlg::Dialog::OnInitDialog();
    ShowPortDevice();
    return true;
}

void CCommPage::OnSelchangeBaud() {
    UpdateData(true);
    for (const BaudRow& row : kBauds) {
        if (m_strBaud == row.text) {
            g_nBaud = row.baud;
            break;
        }
    }
}

void CCommPage::OnSelchangePort() {
    UpdateData(true);
    // Whole names: "COM10" is 10, never 1.
    for (std::int32_t n = 1; n <= kPortCount; ++n) {
        if (m_strPort == "COM" + std::to_string(n)) {
            g_nPort = n;
            break;
        }
    }
    ShowPortDevice();
}

void CCommPage::OnShowWindow(bool show) {
    // A device may have come or gone while the page was hidden.
    if (show) {
        ShowPortDevice();
    }
}

void CCommPage::ShowPortDevice() {
    const std::optional<int> number = plat::ParseComName(m_strPort);
    const std::optional<plat::ComPortInfo> info = number ? plat::ResolveComPort(*number) : std::nullopt;
    SetItemText(IDC_PORT_DEVICE, PortDeviceLine(m_strPort, info));
}
