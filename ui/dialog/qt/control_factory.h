#pragma once

#include <QSize>
#include <QWidget>

#include "dialog_template.h"

namespace dlgqt {

// Makes the widget of one template control under `parent`, at its
// template rectangle. Returns the widget that the control's id stands for.
QWidget* MakeControl(const res::ControlTemplate& control, QWidget* parent, QSize baseUnits);

}  // namespace dlgqt
