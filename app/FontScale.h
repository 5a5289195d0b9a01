// The one factor by which a window laid out in twips grows when the toolkit's font needs more
// room than the layout was drawn for: the largest ratio of what a control needs to show its
// caption or one line of text whole to the room its twip rectangle gives. Never below 1.
#pragma once

#include <span>

#include "app/TwipLayout.h"

namespace vellomir {

double FontScale(std::span<const TwipPlacement> placements);

}  // namespace vellomir
