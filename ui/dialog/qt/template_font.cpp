/*
 * Turns a template's font spec into a QFont with fallback families, and converts dialog units to
 * pixels through the font's base units with rounded integer scaling.
 */
#include "template_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <string_view>

namespace dlgqt {
namespace {

// Round-to-nearest a * b / c, as Win32's MulDiv does for positive values.
int MulDiv(int a, int b, int c) { return (2 * a * b + c) / (2 * c); }

}  // namespace

QFont TemplateFont(const res::FontSpec& requested) {
    QFont font;
    // Families are tried in order, so a face this machine lacks falls through to the next one
    // listed.
    if (std::string_view(requested.face) == "System") {
        font.setFamilies({QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), "DejaVu Sans", "Sans Serif"});
    } else {
        font.setFamilies({QString::fromUtf8(requested.face), "SimSun", "NSimSun", "WenQuanYi Micro Hei",
                          "Noto Sans CJK SC", "Droid Sans Fallback"});
    }
    font.setPointSize(requested.pointSize);
    return font;
}

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // letters / 26 is twice the average width, and adding 1 before halving rounds it: 390 pixels
    // give 15, then 8, for a true average of 7.5.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(const res::DluRect& rect, QSize baseUnits) {
    // With base units 7 by 16, x = 10 gives (140 + 4) / 8 = 18, and y = 10 gives (320 + 8) / 16 =
    // 20.
    return {MulDiv(rect.x, baseUnits.width(), 4), MulDiv(rect.y, baseUnits.height(), 8),
            MulDiv(rect.cx, baseUnits.width(), 4), MulDiv(rect.cy, baseUnits.height(), 8)};
}

}  // namespace dlgqt
