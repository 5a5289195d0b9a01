#include "app/accessibility/TabSelection.h"

#include "app/accessibility/Workarounds.h"

#if VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QVariant>
#endif

namespace vellomir {

#if VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS
namespace {

constexpr char kSelectAfterFocus[] = "vellomirSelectAfterFocus";

// Qt selects a field's text for Tab while the focus comes in, and tells of the new selection
// before it tells of the focus; Orca 43 speaks a selection change wherever it happens, so it
// spoke the number before the caption. The field takes the focus as if not by Tab, and
// SelectAfterTab selects its text once the focus has been told.
class TabSelection : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) {
            return false;
        }
        const auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() != Qt::TabFocusReason && focus->reason() != Qt::BacktabFocusReason) {
            return false;
        }
        auto* field = static_cast<QLineEdit*>(watched);
        field->setProperty(kSelectAfterFocus, !field->hasSelectedText());
        QFocusEvent untabbed(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(field, &untabbed);
        return true;
    }
};

}  // namespace
#endif

void DeferTabSelection(QLineEdit& field) {
#if VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS
    field.installEventFilter(new TabSelection(&field));
#else
    (void)field;
#endif
}

void SelectAfterTab(QWidget* focus) {
#if VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS
    auto* field = qobject_cast<QLineEdit*>(focus);
    if (field != nullptr && field->property(kSelectAfterFocus).toBool()) {
        field->setProperty(kSelectAfterFocus, false);
        field->selectAll();
    }
#else
    (void)focus;
#endif
}

}  // namespace vellomir
