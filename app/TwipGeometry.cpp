#include "app/TwipGeometry.h"

#include <cmath>

namespace vellomir {

namespace {
constexpr double kTwipsPerPixel = 15.0;
}

int TwipGeometry::ToPixels(int twips) const {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel * scale_));
}

QRect TwipGeometry::ToPixels(const TwipRect& rect) const {
    // Edges, not sizes, are rounded, so that neighbours that touch in twips touch in pixels.
    const int left = ToPixels(rect.left);
    const int top = ToPixels(rect.top);
    return {left, top, ToPixels(rect.left + rect.width) - left,
            ToPixels(rect.top + rect.height) - top};
}

QSize TwipGeometry::ToPixels(int width, int height) const {
    return {ToPixels(width), ToPixels(height)};
}

}  // namespace vellomir
