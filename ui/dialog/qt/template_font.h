#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "dialog_template.h"

namespace dlgqt {

// The font a template names, or what this machine has instead: "宋体"
// (SimSun) falls back to an installed Chinese font, "System" to the
// desktop's default font, both at the template's point size.
QFont TemplateFont(const res::FontSpec& requested);

// Dialog base units of a font in pixels, as Windows computes them: the
// average width of the 52 Latin letters, rounded, and the font's height.
QSize DialogBaseUnits(const QFont& font);

// A rectangle in dialog units in pixels: x and widths scale by base width
// / 4, y and heights by base height / 8, rounded to the nearest pixel.
QRect MapDialogRect(const res::DluRect& rect, QSize baseUnits);

}  // namespace dlgqt
