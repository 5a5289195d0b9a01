// What a screen reader reads of a count field where Qt misreports it
// (VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN): an accessible interface of the field's own that
// reports its text, caret and selection as Qt's does, and the run of its (absent) text
// attributes whole. Without that workaround, Qt's own interface. Changes nothing a sighted user
// sees.
#pragma once

class QLineEdit;

namespace vellomir {

// Call at once after making the field: the first change to it makes Qt build its interface.
void UseCountFieldAccessible(QLineEdit& field);

}  // namespace vellomir
