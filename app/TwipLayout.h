// Lays out a window drawn in twips (1/1440 inch; 15 twips make a pixel at 96 dpi): every control
// at its twip rectangle through one conversion to logical pixels, the whole grid grown by one
// factor when the toolkit's font needs more room than it was drawn for, so that arrangement and
// proportions hold under any font; and a window at a fixed place kept inside its screen.
#pragma once

#include <QRect>
#include <QSize>

#include <span>

class QWidget;

namespace vellomir {

struct TwipRect {
    int left;
    int top;
    int width;
    int height;
};

// Twips to logical pixels under one scale factor.
class TwipGeometry {
public:
    explicit TwipGeometry(double scale = 1.0) : scale_(scale) {}

    int ToPixels(int twips) const;
    // Edges, not sizes, are rounded, so that neighbours that touch in twips touch in pixels.
    QRect ToPixels(const TwipRect& rect) const;
    QSize ToPixels(int width, int height) const;

private:
    double scale_;
};

struct TwipPlacement {
    QWidget* widget;
    TwipRect rect;
};

// The factor by which the grid grows: the largest ratio of what a control needs to show its
// caption, or one line of typed text, whole to the room its twip rectangle gives. Never below 1.
double FontScale(std::span<const TwipPlacement> placements);

// Places `fitted` (whose captions and text must fit and so set the factor) and `scaled` (which
// only grow with the grid, such as a list or a picture) under one geometry, and returns it to
// size the client area alike. Sizes no window itself.
TwipGeometry LayOut(std::span<const TwipPlacement> fitted,
                    std::span<const TwipPlacement> scaled = {});

// Where a window placed at a fixed position goes when it does not fit there: moved just enough
// to lie inside the screen's available area, and left where it is wherever it fits. A window
// larger than the area keeps its top-left corner inside it. Moves nothing itself.
QRect KeepOnScreen(const QRect& window, const QRect& available);

}  // namespace vellomir
