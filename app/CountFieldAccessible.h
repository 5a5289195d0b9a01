// What a screen reader reads of a count field where Qt and Orca 43 misread it: on the Qt
// versions named in the source, an interface of the field's own that reports its text, caret,
// selection and the run of its (absent) text attributes whole, and the text that Tab selects
// selected only once the new focus has been told; on any other Qt, Qt's own behaviour. It
// changes nothing a sighted user sees.
#pragma once

class QLineEdit;
class QWidget;

namespace vellomir {

// Call at once after making the field: the first change to it makes Qt build its interface.
void UseCountFieldAccessible(QLineEdit& field);

// To be called by the window once Tab or Shift+Tab has moved the focus to `focus`: a count field
// reached so selects its text, as Qt's own would have done while the focus came in.
void SelectAfterTab(QWidget* focus);

}  // namespace vellomir
