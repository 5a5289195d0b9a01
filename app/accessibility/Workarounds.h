// Every way round a fault of Qt or of a screen reader that the program takes, one macro each: 1
// where the way round is built, 0 where it is not. Each names what goes wrong, the releases it
// was seen in, how it was found and when the way round can go; docs/upstream/ holds the report
// for the project at fault. Configured with -DVELLOMIR_WORKAROUNDS=OFF (the "no-workarounds"
// preset), every macro is 0: the build is what the code becomes once each has gone.
#pragma once

#include <QtGlobal>

#ifdef VELLOMIR_NO_WORKAROUNDS

#define VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN 0
#define VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS 0
#define VELLOMIR_WORKAROUND_QT_LIST_LINE_BEFORE_LIST 0
#define VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT 0
#define VELLOMIR_WORKAROUND_ORCA_STALE_DESCRIPTION 0

#else

// Qt: a line edit reports the run of its text attributes as the empty range from the offset
// asked for to itself (QAccessibleLineEdit::attributes), where a field without attributes has
// one run over its whole text. Orca 43 cuts the text it speaks into those runs and so speaks a
// focused field's text without its last character ("43" as "4", "2.5" as "2."). Seen in Qt
// 6.4.2 with Orca 43; Qt 6.8.2 reports the same. Heard in Orca's transcript of Tab onto a field
// (tests/app/orca-check.sh). Way round: the count fields have an accessible interface of their
// own (CountFieldAccessible.cpp). Goes when the oldest Qt built against reports the run whole:
// AccessibilityTest's qtLineEditStillReportsAnEmptyRun fails on the first Qt that does.
#define VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN 1

// Orca: it speaks a text selection that changes in a field before it has been told that the
// field has the focus, and Qt tells of the selection that Tab makes while the focus comes in,
// before the focus: Orca 43 spoke the number before the caption ("43" "selected" "2nd Level
// text."). Seen with Orca 43 on Qt 6.4.2, in the same transcript. Way round: a field reached by
// Tab takes the focus as if not by Tab and selects its text once the focus has been told
// (TabSelection.cpp). Goes when no supported desktop has an Orca that speaks the selection
// first: check with this one off under tests/app/orca-check.sh, on each Orca.
#define VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS 1

// Qt: Tab into a list makes its first line current and tells of that line while the focus comes
// in, before it tells of the list's focus, so a screen reader takes the list for the focus and
// speaks it alone ("Spellbook. List with 54 items."), not the line the user is on. Seen in Qt
// 6.4.2 with Orca 43, in the same transcript. Way round: the line is told once more after the
// list (MainWindowSpeech::TabMoved). Goes when the oldest Qt built against tells the list before
// its line: check with this one off under tests/app/orca-check.sh.
#define VELLOMIR_WORKAROUND_QT_LIST_LINE_BEFORE_LIST 1

// Qt before 6.8: there is no announcement event, and what Qt 6.4 sends over AT-SPI for a changed
// name or description carries the object where a screen reader expects the new text: Orca 43
// speaks nothing of it. Seen in Qt 6.4.2 with Orca 43, when the outcome of a Generate was first
// told through the button's description and Orca said nothing (the Orca check); Qt 6.8.2 sends
// the text, and announces. Way round: an unseen notification that shows anew with each text,
// which Orca speaks (Announcer.cpp). Fixed upstream; goes with the last Qt before 6.8 (Debian
// 12's 6.4). With it off on such a Qt, nothing is told at once: the descriptions keep it.
#define VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT (QT_VERSION < QT_VERSION_CHECK(6, 8, 0))

// Orca 48: a description that changes as the focus comes to a control is spoken as Orca knew it
// before, for up to two seconds, so a button that took its new outcome as the focus came back
// was spoken with the previous one. Seen with Orca 48.1 on Qt 6.8.2 (Debian 13), in the Orca
// check's transcript of Shift+Tab back onto Generate. Way round: where Qt sends the new text
// with the change, which is where Orca 48 runs (Qt 6.8 and later), the button takes its
// description at once, though Orca then starts to speak it before the announcement cuts it
// short (DescriptionOnReturn.cpp). Goes when the oldest supported Orca speaks the description
// that holds as the focus comes in.
#define VELLOMIR_WORKAROUND_ORCA_STALE_DESCRIPTION (QT_VERSION >= QT_VERSION_CHECK(6, 8, 0))

#endif
