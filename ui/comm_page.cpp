#include "comm_page.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "link_settings.h"
#include "platform/com_names.h"
#include "port_device_line.h"
#include "resource_ids.h"

namespace {

constexpr dlg::MessageEntry kMessages[] = {
    dlg::OnCbnSelchange<&CCommPage::OnSelchangeBaud>(IDC_COMBO_BAUD),
    dlg::OnCbnSelchange<&CCommPage::OnSelchangePort>(IDC_COMBO_PORT),
    // Only the device line follows the page being shown again.
    dlg::OnWmShowWindow<&CCommPage::OnShowWindow>(),
};

// Where COMn is the device itself, the page keeps to its template's two handlers.
constexpr std::span<const dlg::MessageEntry> kPageMessages =
    plat::kComNamesAreMapped ? std::span<const dlg::MessageEntry>(kMessages) : std::span(kMessages).first(2);

}  // namespace

CCommPage::CCommPage() : dlg::Dialog(IDD_COMM_PAGE) {}

dlg::MessageMap CCommPage::GetMessageMap() const { return kPageMessages; }

void CCommPage::DoDataExchange(dlg::DataExchange& dx) {
    dx.ListString(IDC_COMBO_BAUD, m_strBaud);
    dx.ListString(IDC_COMBO_PORT, m_strPort);
}

bool CCommPage::OnInitDialog() {
    dlg::Dialog::OnInitDialog();
    if (plat::kComNamesAreMapped) {
        ShowPortDevice();
    }
    return true;
}

void CCommPage::OnSelchangeBaud() {
    UpdateData(true);
    // The list's strings are the speeds themselves.
    std::int32_t baud = 0;
    const char* end = m_strBaud.data() + m_strBaud.size();
    const auto [stop, error] = std::from_chars(m_strBaud.data(), end, baud);
    if (error == std::errc() && stop == end && baud > 0) {
        g_nBaud = baud;
    }
}

void CCommPage::OnSelchangePort() {
    UpdateData(true);
    // Whole names: "COM10" is 10, never 1.
    if (const std::optional<int> number = plat::ParseComName(m_strPort)) {
        g_nPort = *number;
    }
    if (plat::kComNamesAreMapped) {
        ShowPortDevice();
    }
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
