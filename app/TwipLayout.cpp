#include "app/TwipLayout.h"

#include <QWidget>

#include "app/FontScale.h"

namespace vellomir {

TwipGeometry LayOut(std::span<const TwipPlacement> fitted, std::span<const TwipPlacement> scaled) {
    const TwipGeometry geometry(FontScale(fitted));
    for (const auto placements : {fitted, scaled}) {
        for (const auto& [widget, rect] : placements) {
            widget->setGeometry(geometry.ToPixels(rect));
        }
    }
    return geometry;
}

}  // namespace vellomir
