/*
 * Gives a line edit an accessible interface that answers from the field itself. The interface
 * keeps no copy of text, caret or selection: each query reads the field at that moment, and each
 * edit builds the new text and hands it back through setText. Offsets count UTF-16 units from 0,
 * and the end of a range is exclusive. Where the workaround is off, only an empty
 * UseCountFieldAccessible is built, so callers need no condition of their own.
 */
#include "app/accessibility/CountFieldAccessible.h"

#include "app/accessibility/OwnInterface.h"
#include "app/accessibility/Workarounds.h"

#if VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QVariant>
#endif

namespace vellomir {

#if VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN
namespace {

// Qt's line edit interface, over the field's public API, with the attribute run reported whole.
class CountFieldAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit CountFieldAccessible(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {
        // Objects connected to these signals count as controlled by the field in the relations
        // that QAccessibleWidget reports.
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    // The result is a void pointer, so each cast must first move to the right base class; a plain
    // `this` would point at the wrong part of the object.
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
        // Stays set for a read-only field too: it tells the kind of control, and readOnly tells
        // whether typing works now.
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
        // With "2." selected in "2.5" this gives 0 and 2. Without a selection, or for an index
        // other than 0, both offsets stay 0.
        if (selectionIndex == 0 && Field().hasSelectedText()) {
            *startOffset = Field().selectionStart();
            *endOffset = Field().selectionEnd();
        }
    }
    int selectionCount() const override { return Field().hasSelectedText() ? 1 : 0; }
    // A line edit holds one selection, so an added one replaces it.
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
            // QLineEdit wants a start and a length: offsets 1 and 3 become start 1, length 2.
            Field().setSelection(startOffset, endOffset - startOffset);
        }
    }

    int cursorPosition() const override { return Field().cursorPosition(); }
    void setCursorPosition(int position) override { Field().setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override {
        // A reversed range must be caught here, because mid takes a length of -1 as the whole rest
        // of the text.
        return startOffset > endOffset ? QString()
                                       : Field().text().mid(startOffset, endOffset - startOffset);
    }
    // Offset -2 stands for the caret.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override {
        // The qualified call runs Qt's own boundary search, which reads the field through this
        // class; unqualified, it would call itself without end. The two methods below work alike.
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
        // The offset just past the last character has no rectangle, though the caret can stand
        // there.
        if (offset < 0 || offset >= text.size()) {
            return {};
        }
        const QRect caret = Field().inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics(Field().font());
        // The middle of the caret's rectangle is taken as the caret's place, then moved by the
        // difference between the text widths before the offset and before the caret. With "43" in
        // digits 8 pixels wide and the caret at the end, at x 20, offset 0 gives 20 + 0 - 16 = 4
        // and offset 1 gives 12.
        const int x = caret.left() + caret.width() / 2 +
                      metrics.horizontalAdvance(text.left(offset)) -
                      metrics.horizontalAdvance(text.left(Field().cursorPosition()));
        const QRect local(x, caret.top(), metrics.horizontalAdvance(text.mid(offset, 1)),
                          metrics.height());
        return {Field().mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        // Takes a screen point, as characterRect returns screen coordinates, and gives the nearest
        // caret position.
        return Field().cursorPositionAt(Field().mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        // The field scrolls to follow its caret. The start comes last, so that it is the end in
        // view when the range is too wide for the field; the caret stays there.
        Field().setCursorPosition(endIndex);
        Field().setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override {
        // text() returns a copy, so the field changes once, in setText, which also drops the
        // selection and puts the caret at the end. The same holds for the two edits below.
        Field().setText(Field().text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override {
        Field().setText(Field().text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        // Replacing 0 to 1 of "2.5" with "13" gives "13.5".
        Field().setText(Field().text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    // The cast holds because the constructor accepts nothing but a QLineEdit.
    QLineEdit& Field() const { return *static_cast<QLineEdit*>(widget()); }
    int Caret(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};

}  // namespace
#endif

void UseCountFieldAccessible(QLineEdit& field) {
#if VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN
    GiveOwnInterface<CountFieldAccessible>(field);
#else
    (void)field;
#endif
}

}  // namespace vellomir
