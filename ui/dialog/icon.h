#pragma once

#include "geometry.h"

namespace dlg {

// An icon of the program's resources, named by its resource id. Icons are
// loaded once by the toolkit and live as long as the program.
class Icon {
public:
    constexpr Icon() = default;
    constexpr explicit Icon(int resourceId) : id_(resourceId) {}

    constexpr int ResourceId() const { return id_; }
    constexpr explicit operator bool() const { return id_ != 0; }
    constexpr bool operator==(const Icon&) const = default;

private:
    int id_ = 0;
};

// The icon with this resource id; an empty icon when the program has none.
// Not named LoadIcon, which windows.h takes as a macro.
Icon LoadIconResource(int resourceId);

// The size the system gives icons (SM_CXICON, SM_CYICON).
Size SystemIconSize();

}  // namespace dlg
