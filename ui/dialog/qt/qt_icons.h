#pragma once

#include <QIcon>
#include <QSize>

#include "icon.h"

namespace dlgqt {

// The images of a program icon, every size the resources have.
QIcon ToQIcon(dlg::Icon icon);

// The size of icons drawn for a window (SM_CXICON, SM_CYICON).
QSize BigIconSize();

}  // namespace dlgqt
