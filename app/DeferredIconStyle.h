// The desktop's own style, unchanged but for one thing: the icons of a tool bar's or menu bar's
// overflow button are loaded when first drawn, not when the button is made. Every menu bar makes
// that button, and loading its icon loads every image plugin; the one menu always fits, so the
// button is never drawn. Draws and measures everything else exactly as the desktop's style does.
#pragma once

#include <QProxyStyle>

namespace vellomir {

class DeferredIconStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace vellomir
