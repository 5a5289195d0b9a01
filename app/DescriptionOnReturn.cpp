#include "app/DescriptionOnReturn.h"

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace vellomir {
namespace {

constexpr char kPending[] = "vellomirPendingDescription";

// Gives the control its pending description as the focus comes in: Qt delivers the focus-in
// event before it tells assistive technology of the new focus.
class PendingDescriptionFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            auto* control = static_cast<QWidget*>(watched);
            const QVariant pending = control->property(kPending);
            if (pending.isValid()) {
                control->setProperty(kPending, QVariant());
                control->setAccessibleDescription(pending.toString());
            }
        }
        return false;
    }
};

}  // namespace

void DescribeOnReturn(QWidget& control, const QString& description) {
    if (!control.hasFocus()) {
        control.setProperty(kPending, QVariant());
        control.setAccessibleDescription(description);
        return;
    }
    if (control.findChild<PendingDescriptionFilter*>(QString(), Qt::FindDirectChildrenOnly) ==
        nullptr) {
        control.installEventFilter(new PendingDescriptionFilter(&control));
    }
    control.setProperty(kPending, description);
}

}  // namespace vellomir
