#include "app/KeepOnScreen.h"

#include <algorithm>

namespace vellomir {

QRect KeepOnScreen(const QRect& window, const QRect& available) {
    // Pulled back over the right and bottom edges first, so that the left and top edges win.
    const int left =
        std::max(std::min(window.left(), available.right() + 1 - window.width()), available.left());
    const int top =
        std::max(std::min(window.top(), available.bottom() + 1 - window.height()), available.top());
    return {QPoint(left, top), window.size()};
}

}  // namespace vellomir
