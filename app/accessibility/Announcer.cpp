#include "app/accessibility/Announcer.h"

#include "app/accessibility/Workarounds.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QWidget>

namespace vellomir {
namespace {

#if VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT
// A notification of the window that is never drawn, holding one label. A screen reader speaks a
// notification when it shows: its role and its label's text, which Orca also keeps among the
// notification messages the user can go back to.
class NotificationAccessible : public QAccessibleObject {
public:
    NotificationAccessible(Announcer& announcer, QObject& label)
        : QAccessibleObject(&announcer), label_(label) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(object()->parent());
    }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(&label_) : nullptr;
    }
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == &label_ ? 0 : -1;
    }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

private:
    QObject& label_;
};

class NotificationLabelAccessible : public QAccessibleObject {
public:
    NotificationLabelAccessible(QObject& label, const Announcer& announcer)
        : QAccessibleObject(&label), announcer_(announcer) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(object()->parent());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? announcer_.Text() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }

private:
    const Announcer& announcer_;
};
#endif

}  // namespace

Announcer::Announcer(QWidget& window) : QObject(&window) {
    setObjectName("announcer");
#if VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT
    auto* label = new QObject(this);
    label->setObjectName("announcerLabel");
    // Qt keeps the interfaces from now on and deletes each with its object.
    QAccessible::registerAccessibleInterface(new NotificationAccessible(*this, *label));
    QAccessible::registerAccessibleInterface(new NotificationLabelAccessible(*label, *this));
#endif
}

void Announcer::Announce(const QString& text) {
    text_ = text;
#if VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT
    // Shown anew for each text, so that the same text twice is spoken twice.
    QAccessibleEvent event(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
#elif VELLOMIR_QT_68
    QAccessibleAnnouncementEvent event(parent(), text);
    QAccessible::updateAccessibility(&event);
#endif
}

}  // namespace vellomir
