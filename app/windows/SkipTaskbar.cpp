#include "app/SkipTaskbar.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vellomir {
namespace {

// A window that is never shown and lives as long as the program. Windows gives no task-bar
// button to a window that a hidden window owns, and keeps an owned window in front of its
// owner only: this owner is never on the screen, so the window it owns lies in front of or
// behind the others like any window.
HWND HiddenOwner() {
    static const HWND owner = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                                nullptr, ::GetModuleHandleW(nullptr), nullptr);
    return owner;
}

// Gives the window its hidden owner each time it is about to be shown: Qt sets a window's
// owner to its transient parent, none here, just before it shows it, and Windows decides on the
// task-bar button when the window appears. A transient parent would do the same, but Qt would
// then no longer count the window among those that keep the program running.
class OwnerOnShow : public QObject, public QAbstractNativeEventFilter {
public:
    OwnerOnShow(HWND window, QObject* parent) : QObject(parent), window_(window) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* msg = static_cast<const MSG*>(message);
        if (type == "windows_generic_MSG" && msg->hwnd == window_ &&
            msg->message == WM_SHOWWINDOW && msg->wParam != FALSE) {
            ::SetWindowLongPtrW(window_, GWLP_HWNDPARENT,
                                reinterpret_cast<LONG_PTR>(HiddenOwner()));
        }
        return false;
    }

private:
    HWND window_;
};

}  // namespace

void KeepOutOfTaskbar(QWidget& window) {
    new OwnerOnShow(reinterpret_cast<HWND>(window.winId()), &window);
}

}  // namespace vellomir
