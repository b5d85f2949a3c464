#pragma once

#include <string_view>

namespace dlg {

class DialogPeer;

// A window's system menu, to which a program may add its own commands.
// They reach the window as kSysCommand messages.
class SystemMenu {
public:
    explicit SystemMenu(DialogPeer& peer) : peer_(peer) {}

    void AppendSeparator();
    void AppendString(unsigned command, std::string_view text);

private:
    DialogPeer& peer_;
};

}  // namespace dlg
