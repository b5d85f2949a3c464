#pragma once

#include <string>

#include "dialog/dialog.h"

// The "Comm Setting" page: the port and the line speed of the next
// download, written into the link settings as soon as a list changes.
class CCommPage : public dlg::Dialog {
public:
    CCommPage();

    std::string m_strBaud = "115200";
    std::string m_strPort = "COM1";

    void OnSelchangeBaud();
    void OnSelchangePort();
    void OnShowWindow(bool show);

protected:
    void DoDataExchange(dlg::DataExchange& dx) override;
    bool OnInitDialog() override;
    dlg::MessageMap GetMessageMap() const override;

private:
    // The line under the lists: what the chosen COM name opens here, now.
    void ShowPortDevice();
};
