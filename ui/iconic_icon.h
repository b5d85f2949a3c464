#pragma once

#include "dialog/geometry.h"

// Where a minimised window draws its icon: centred in the client area.
// The division truncates toward zero, so a 0 x 0 client area with a 32 x 32
// icon gives (-15, -15).
constexpr dlg::Point IconicIconPosition(dlg::Size client, dlg::Size icon) {
    return {(client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2};
}
