#include "app/TwipLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vellomir {
namespace {

constexpr double kTwipsPerPixel = 15.0;

// The room a control needs to show its caption, or one line of typed text, unclipped.
QSize NeededSize(const QWidget& widget) {
    const QFontMetrics metrics = widget.fontMetrics();
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        // The style's minimum button width is a preference, not a need.
        return {metrics.horizontalAdvance(button->text()) + 2 * metrics.averageCharWidth(),
                metrics.height() + 6};
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        return {0, edit->minimumSizeHint().height()};
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) {
        // The caption and the box must fit; the style's margins around them need not.
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box);
        return {box->sizeHint().width(), std::max(metrics.height(), indicator)};
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // A wrapping label grows downwards to hold its lines; it needs one line's height.
        return label->wordWrap() ? QSize(0, metrics.height()) : label->sizeHint();
    }
    return {0, 0};  // a list shows as many lines as fit, and scrolls
}

}  // namespace

int TwipGeometry::ToPixels(int twips) const {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel * scale_));
}

QRect TwipGeometry::ToPixels(const TwipRect& rect) const {
    const int left = ToPixels(rect.left);
    const int top = ToPixels(rect.top);
    return {left, top, ToPixels(rect.left + rect.width) - left,
            ToPixels(rect.top + rect.height) - top};
}

QSize TwipGeometry::ToPixels(int width, int height) const {
    return {ToPixels(width), ToPixels(height)};
}

double FontScale(std::span<const TwipPlacement> placements) {
    const TwipGeometry unscaled;
    double scale = 1.0;
    for (const auto& [widget, rect] : placements) {
        const QSize room = unscaled.ToPixels(rect).size();
        const QSize needed = NeededSize(*widget);
        scale = std::max({scale, static_cast<double>(needed.width()) / room.width(),
                          static_cast<double>(needed.height()) / room.height()});
    }
    return scale;
}

TwipGeometry LayOut(std::span<const TwipPlacement> fitted, std::span<const TwipPlacement> scaled) {
    const TwipGeometry geometry(FontScale(fitted));
    for (const auto placements : {fitted, scaled}) {
        for (const auto& [widget, rect] : placements) {
            widget->setGeometry(geometry.ToPixels(rect));
        }
    }
    return geometry;
}

QRect KeepOnScreen(const QRect& window, const QRect& available) {
    // Pulled back over the right and bottom edges first, so that the left and top edges win.
    const int left =
        std::max(std::min(window.left(), available.right() + 1 - window.width()), available.left());
    const int top =
        std::max(std::min(window.top(), available.bottom() + 1 - window.height()), available.top());
    return {QPoint(left, top), window.size()};
}

}  // namespace vellomir
