#include "app/WindowFrame.h"

namespace vellomir {

// A fixed size alone leaves Windows' sizing border: the hint gives a dialog frame instead.
Qt::WindowFlags MainWindowFrame() {
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

// A dialog without Qt's system-menu hint still gets the window menu and the close button, and
// Qt gives it a modal frame and a window class without an icon, so that its title bar shows
// none. It stays a window of its own: no other window owns it (windows/SkipTaskbar.cpp).
Qt::WindowFlags AboutWindowFrame() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
           Qt::MSWindowsFixedSizeDialogHint;
}

}  // namespace vellomir
