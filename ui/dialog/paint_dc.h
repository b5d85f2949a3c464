#pragma once

#include <memory>

#include "geometry.h"
#include "icon.h"

namespace dlg {

class Dialog;
class PaintSurface;

// Drawing on a dialog while it handles its paint message.
class PaintDC {
public:
    explicit PaintDC(Dialog& dialog);
    ~PaintDC();
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;

    // Paints the background behind the icon of a minimised window.
    void EraseIconBackground();
    void DrawIcon(int x, int y, Icon icon);

private:
    std::unique_ptr<PaintSurface> surface_;
};

}  // namespace dlg
