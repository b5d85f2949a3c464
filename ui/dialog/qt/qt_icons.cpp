/*
 * Maps a program icon id to Qt images and to the style's large-icon size, and gives the layer its
 * icon lookup and icon size through the dlg functions below.
 */
#include "qt_icons.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

namespace dlgqt {

QIcon ToQIcon(dlg::Icon icon) {
    QIcon images;
    // Adds only the 16 and 32 pixel images whose files exist, so an id with neither leaves the
    // QIcon null.
    for (const int size : {16, 32}) {
        const QString path = QStringLiteral(":/icons/%1-%2.png").arg(icon.ResourceId()).arg(size);
        if (QFile::exists(path)) {
            images.addFile(path, QSize(size, size));
        }
    }
    return images;
}

QSize BigIconSize() {
    const int side = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    return {side, side};
}

}  // namespace dlgqt

namespace dlg {

// An id with no image files gives the default Icon instead of its own id.
Icon LoadIconResource(int resourceId) { return dlgqt::ToQIcon(Icon(resourceId)).isNull() ? Icon() : Icon(resourceId); }

Size SystemIconSize() {
    const QSize size = dlgqt::BigIconSize();
    return {size.width(), size.height()};
}

}  // namespace dlg
