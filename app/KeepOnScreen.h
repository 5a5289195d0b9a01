// Where a window placed at a fixed position goes when it does not fit there: moved just enough
// to lie inside the screen's available area, and left where it is wherever it fits. A window
// larger than the area keeps its top-left corner inside it. Moves nothing itself.
#pragma once

#include <QRect>

namespace vellomir {

QRect KeepOnScreen(const QRect& window, const QRect& available);

}  // namespace vellomir
