// Places controls laid out in twips (1/1440 inch; 15 twips make a pixel at 96 dpi) through
// one conversion to logical pixels, scaled by one factor for a whole window so that the
// arrangement and proportions hold under any font.
#pragma once

#include <QRect>
#include <QSize>

namespace vellomir {

struct TwipRect {
    int left;
    int top;
    int width;
    int height;
};

class TwipGeometry {
public:
    explicit TwipGeometry(double scale = 1.0) : scale_(scale) {}

    int ToPixels(int twips) const;
    QRect ToPixels(const TwipRect& rect) const;
    QSize ToPixels(int width, int height) const;

private:
    double scale_;
};

}  // namespace vellomir
