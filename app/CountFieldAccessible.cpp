#include "app/CountFieldAccessible.h"

#include <QLineEdit>

// Qt 6.4 (Debian 12), and Qt 6.8 (Debian 13) unchanged, report the run of a line edit's text
// attributes as the empty range from the asked offset to itself. Orca 43 splits the text it
// speaks into those runs, so it speaks a focused field's text without its last character ("43"
// as "4", "2.5" as "2."), or not at all. Raise the version when a newer Qt is found to do the
// same; drop this file when Debian's Qt reports the run whole.
#if QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
#define VELLOMIR_COUNT_FIELD_ACCESSIBLE 1
#endif

#ifdef VELLOMIR_COUNT_FIELD_ACCESSIBLE
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QVariant>
#endif

namespace vellomir {

#ifdef VELLOMIR_COUNT_FIELD_ACCESSIBLE
namespace {

constexpr char kCountField[] = "vellomirCountField";

// Qt's line edit interface, over the field's public API, with the attribute run reported whole.
class CountFieldAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit CountFieldAccessible(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value && !Field().text().isEmpty()) {
            return Field().text();
        }
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value) {
            Field().setText(text);
        } else {
            QAccessibleWidget::setText(t, text);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        state.readOnly = Field().isReadOnly();
        return state;
    }

    // The field has no text attributes: one run holds the whole text.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Field().hasSelectedText()) {
            *startOffset = Field().selectionStart();
            *endOffset = Field().selectionEnd();
        }
    }
    int selectionCount() const override { return Field().hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            Field().deselect();
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) {
            Field().setSelection(startOffset, endOffset - startOffset);
        }
    }

    int cursorPosition() const override { return Field().cursorPosition(); }
    void setCursorPosition(int position) override { Field().setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override {
        return startOffset > endOffset ? QString()
                                       : Field().text().mid(startOffset, endOffset - startOffset);
    }
    // Offset -2 stands for the caret.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override {
        return QAccessibleTextInterface::textBeforeOffset(Caret(offset), boundaryType, startOffset,
                                                          endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override {
        return QAccessibleTextInterface::textAfterOffset(Caret(offset), boundaryType, startOffset,
                                                         endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override {
        return QAccessibleTextInterface::textAtOffset(Caret(offset), boundaryType, startOffset,
                                                      endOffset);
    }
    int characterCount() const override { return static_cast<int>(Field().text().size()); }

    // Measured from the caret, which the field places: its text is one line, left to right.
    QRect characterRect(int offset) const override {
        const QString text = Field().text();
        if (offset < 0 || offset >= text.size()) {
            return {};
        }
        const QRect caret = Field().inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics(Field().font());
        const int x = caret.left() + caret.width() / 2 +
                      metrics.horizontalAdvance(text.left(offset)) -
                      metrics.horizontalAdvance(text.left(Field().cursorPosition()));
        const QRect local(x, caret.top(), metrics.horizontalAdvance(text.mid(offset, 1)),
                          metrics.height());
        return {Field().mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Field().cursorPositionAt(Field().mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        Field().setCursorPosition(endIndex);
        Field().setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override {
        Field().setText(Field().text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override {
        Field().setText(Field().text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        Field().setText(Field().text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit& Field() const { return *static_cast<QLineEdit*>(widget()); }
    int Caret(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};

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

QAccessibleInterface* CountFieldFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLineEdit") && object->property(kCountField).toBool()) {
        return new CountFieldAccessible(static_cast<QLineEdit*>(object));
    }
    return nullptr;
}

}  // namespace
#endif

void UseCountFieldAccessible(QLineEdit& field) {
#ifdef VELLOMIR_COUNT_FIELD_ACCESSIBLE
    static const bool installed = (QAccessible::installFactory(CountFieldFactory), true);
    (void)installed;
    field.setProperty(kCountField, true);
    field.installEventFilter(new TabSelection(&field));
#else
    (void)field;
#endif
}

void SelectAfterTab(QWidget* focus) {
#ifdef VELLOMIR_COUNT_FIELD_ACCESSIBLE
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
