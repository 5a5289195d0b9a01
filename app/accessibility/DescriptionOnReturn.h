// Sets the accessible description of a control so that a screen reader reads it when the focus
// comes to the control, without telling it of the change while the control has the focus. A Qt
// that sends the new text with the change (6.8 and later) has Orca speak a changed description
// of the focused control, which would repeat an announcement of the same text; so a control that
// has the focus takes its new description as the focus next comes back to it, before the screen
// reader learns of the focus. Where Orca 48 runs it is set at once all the same: it would speak
// the description it knew before when the focus comes back
// (VELLOMIR_WORKAROUND_ORCA_STALE_DESCRIPTION). On Windows too, where Qt tells of no change of a
// description and a screen reader reads the one that holds when it asks. Which builds take it at
// once: VELLOMIR_DESCRIBED_AT_ONCE in Workarounds.h.
#pragma once

#include <QString>

class QWidget;

namespace vellomir {

void DescribeOnReturn(QWidget& control, const QString& description);

}  // namespace vellomir
