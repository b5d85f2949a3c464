#pragma once

#include <string_view>

#include "icon.h"
#include "wnd.h"

// The controls the page logic binds to members.
namespace dlg {

class TabCtrl : public Wnd {
public:
    void InsertItem(int index, std::string_view text);
    // The current tab, -1 when there is none.
    int GetCurSel() const;
};

class Button : public Wnd {
public:
    // Shows `icon` instead of the button's text.
    void SetIcon(Icon icon);
};

}  // namespace dlg
