/*
 * Passes the program's additions to the system menu straight to the dialog peer that owns the
 * window.
 */
#include "system_menu.h"

#include "window_peer.h"

namespace dlg {

void SystemMenu::AppendSeparator() { peer_.AppendSystemMenuSeparator(); }

void SystemMenu::AppendString(unsigned command, std::string_view text) { peer_.AppendSystemMenuItem(command, text); }

}  // namespace dlg
