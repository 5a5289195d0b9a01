// Lays out a window drawn in twips in one call: every control at its twip rectangle, the whole
// grid grown by one factor when the toolkit's font needs more room than it was drawn for (see
// FontScale). Sizes no window itself: the returned geometry sizes the client area alike.
#pragma once

#include <span>

#include "app/TwipGeometry.h"

class QWidget;

namespace vellomir {

struct TwipPlacement {
    QWidget* widget;
    TwipRect rect;
};

// Places `fitted` (whose captions and text must fit and so set the factor) and `scaled` (which
// only grow with the grid, such as a list or a picture) under one geometry, and returns it.
TwipGeometry LayOut(std::span<const TwipPlacement> fitted,
                    std::span<const TwipPlacement> scaled = {});

}  // namespace vellomir
