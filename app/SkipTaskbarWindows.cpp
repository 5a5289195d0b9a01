#include "app/SkipTaskbar.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace vellomir {
namespace {

// A window that is never shown. Windows gives no task-bar button to a window that a hidden
// window owns, and keeps an owned window in front of its owner only: this owner is never on the
// screen, so the owned window stands in front of or behind the others like any other. Lives as
// long as the application, whose platform window is gone only after its children.
QWindow* HiddenOwner() {
    static QWindow* owner = [] {
        auto* window = new QWindow;
        static_cast<QObject*>(window)->setParent(qApp);
        window->setObjectName("vellomirHiddenOwner");
        window->create();
        return window;
    }();
    return owner;
}

}  // namespace

// Qt makes a window's transient parent its owner whenever it shows the window.
void KeepOutOfTaskbar(QWidget& window) {
    window.winId();
    window.windowHandle()->setTransientParent(HiddenOwner());
}

}  // namespace vellomir
