#include "app/accessibility/DescriptionOnReturn.h"

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include "app/accessibility/Workarounds.h"

namespace vellomir {
namespace {

constexpr char kPending[] = "vellomirPendingDescription";
constexpr char kFilterName[] = "vellomirPendingDescriptionFilter";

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
#if VELLOMIR_DESCRIBED_AT_ONCE
    // Orca 48 reads a description taken as the focus comes in from what it knew before, and
    // speaks the stale one; the change it speaks now is cut short by the announcement at once.
    // Qt tells a Windows screen reader of no change of a description: it reads the one that
    // holds when it asks, as it does while the focus stays on the button.
    const bool now = true;
#else
    const bool now = !control.hasFocus();
#endif
    if (now) {
        control.setProperty(kPending, QVariant());
        control.setAccessibleDescription(description);
        return;
    }
    // Found by name: the filter has no meta-object of its own to be found by.
    if (control.findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* filter = new PendingDescriptionFilter(&control);
        filter->setObjectName(kFilterName);
        control.installEventFilter(filter);
    }
    control.setProperty(kPending, description);
}

}  // namespace vellomir
