// The text that Tab or Shift+Tab selects in a count field, selected only once the screen reader
// has been told of the new focus (VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS), so that the
// caption is spoken before the number. Without that workaround, Qt selects it as the focus
// comes in. A sighted user sees the same selection either way.
#pragma once

class QLineEdit;
class QWidget;

namespace vellomir {

// Call once for each count field.
void DeferTabSelection(QLineEdit& field);

// To be called once Tab or Shift+Tab has moved the focus to `focus`: a count field reached so
// selects its text, as Qt's own would have done while the focus came in.
void SelectAfterTab(QWidget* focus);

}  // namespace vellomir
