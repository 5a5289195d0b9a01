#include "app/WindowFrame.h"

namespace vellomir {
namespace {

// A plain window: a dialog or tool window would be kept above the others by window managers.
constexpr Qt::WindowFlags kFixedFrame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

}  // namespace

Qt::WindowFlags MainWindowFrame() {
    return kFixedFrame;
}

Qt::WindowFlags AboutWindowFrame() {
    return kFixedFrame;
}

}  // namespace vellomir
