// Gives a widget an accessible interface of Vellomir's own in place of Qt's: one factory per
// widget class, installed the first time, answers for the widgets marked for it and leaves
// every other widget of that class to Qt. Knows nothing of what the interface says.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>
#include <QVariant>

namespace vellomir {

inline constexpr char kOwnInterface[] = "vellomirOwnInterface";

template <typename Interface, typename Widget>
QAccessibleInterface* OwnInterfaceFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(Widget::staticMetaObject.className()) &&
        object->property(kOwnInterface).toBool()) {
        return new Interface(static_cast<Widget*>(object));
    }
    return nullptr;
}

template <typename Interface, typename Widget>
void GiveOwnInterface(Widget& widget) {
    static const bool installed =
        (QAccessible::installFactory(OwnInterfaceFactory<Interface, Widget>), true);
    (void)installed;
    widget.setProperty(kOwnInterface, true);
}

}  // namespace vellomir
