// Every way round a fault of Qt or of a screen reader that the program takes, one macro each: 1
// where the way round is built, 0 where it is not. Each names what goes wrong, the releases it
// was seen in, how it was found and when the way round can go; docs/upstream/ holds the report
// for the project at fault. Configured with -DVELLOMIR_WORKAROUNDS=OFF (the "no-workarounds"
// preset), every macro is 0: the build is what the code becomes once each has gone. At the end,
// the table of how each build tells a screen reader a Generate's outcome, in these names.
#pragma once

#include <QtGlobal>

// Where Qt reads the program through its UI Automation provider, as Windows' screen readers ask;
// elsewhere (Linux) through AT-SPI.
#ifdef Q_OS_WIN
#define VELLOMIR_UIA 1
#else
#define VELLOMIR_UIA 0
#endif

// Qt 6.8 and later: an announcement event, and a changed description sent with its new text.
#define VELLOMIR_QT_68 (QT_VERSION >= QT_VERSION_CHECK(6, 8, 0))

// Before Qt 6.8 nothing in Qt's UI Automation provider tells a Windows screen reader of a
// Generate while the focus stays on the button: the Windows build takes Qt 6.8 or later.
#if VELLOMIR_UIA && !VELLOMIR_QT_68
#error "The Windows build needs Qt 6.8 or later: see app/accessibility/Workarounds.h"
#endif

#ifdef VELLOMIR_NO_WORKAROUNDS

#define VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN 0
#define VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS 0
#define VELLOMIR_WORKAROUND_QT_LIST_LINE_BEFORE_LIST 0
#define VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT 0
#define VELLOMIR_WORKAROUND_ORCA_STALE_DESCRIPTION 0
#define VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS 0

#else

// Qt: a line edit reports the run of its text attributes as the empty range from the offset
// asked for to itself (QAccessibleLineEdit::attributes), where a field without attributes has
// one run over its whole text. Orca 43 cuts the text it speaks into those runs, so it speaks a
// focused field's text without its last character ("43" as "4", "2.5" as "2."), or not at all
// ("9th Level text." "selected."). Seen in Qt 6.4.2 and 6.8.2; heard with Orca 43 in the Orca
// check (tests/app/orca-check.sh), while Orca 48.1 reads the field whole without the way round.
// Way round: the count fields have an accessible interface of their own (CountFieldAccessible).
// Goes when no supported desktop has Orca 43 (Debian 12's), or from the first Qt that reports
// the run whole, which AccessibilityTest's qtLineEditStillReportsAnEmptyRun tells.
#define VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN 1

// Orca 43: it speaks a text selection that changes in a field before the field's focus, and Qt
// tells of the selection that Tab makes while the focus comes in, before the focus: Orca 43
// spoke the number before the caption ("0" "selected" "9th Level text." "0 selected."). Heard
// in the Orca check on Qt 6.4.2; Orca 48.1 speaks the caption first without the way round. Way
// round: a field reached by Tab takes the focus as if not by Tab and selects its text once the
// focus has been told (TabSelection). Goes when no supported desktop has Orca 43.
#define VELLOMIR_WORKAROUND_ORCA_SELECTION_BEFORE_FOCUS 1

// Qt: Tab into a list makes its first line current and tells of that line's focus before the
// list's own, so a screen reader takes the list for the focus and speaks it alone ("Spellbook.
// List with 13 items."), not the line the user is on. Seen in Qt 6.4.2 and 6.8.2, heard with
// Orca 43 and 48.1 in the Orca check. Way round: the line is told once more after the list
// (MainWindowSpeech::TabMoved). Goes from the first Qt that tells the list before its line.
#define VELLOMIR_WORKAROUND_QT_LIST_LINE_BEFORE_LIST 1

// Qt before 6.8: there is no announcement event, and the changed description that Qt 6.4 sends
// over AT-SPI carries no text: Orca 43 speaks nothing of it. Seen in Qt 6.4.2, where a Generate
// told only through the button's description, changed at once, is silent in the Orca check and
// carries nothing in tests/app/atspi-check.py; Qt 6.8.2 announces. Way round: an unseen
// notification that shows anew with each text, which Orca speaks (Announcer). Fixed upstream;
// goes with the last Qt before 6.8 (Debian 12's 6.4). Off on such a Qt, nothing is told at once
// and the descriptions keep the outcome.
#define VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT (!VELLOMIR_QT_68)

// Orca 48: it keeps the description it spoke for a control for up to two seconds, whatever
// changes it meanwhile, so a description that changes as the focus comes back was spoken as it
// was before (Generator.CACHED_DESCRIPTION). Seen with Orca 48.1 on Qt 6.8.2, in the Orca
// check's log when it came back to Generate within two seconds (docs/screen-readers.md); with
// it off, the check, which now waits out that cache, passes all the same. Way round: where Qt
// sends the new text with a change, which is where Orca 48 runs (Qt 6.8 and later), the button
// takes its description at once, though Orca then starts to speak it before the announcement
// cuts it short (DescriptionOnReturn). Goes when no supported desktop has Orca 48's cache.
#define VELLOMIR_WORKAROUND_ORCA_STALE_DESCRIPTION VELLOMIR_QT_68

// Qt: an item view's accessible interface (QAccessibleTable::text) answers every text but the
// description with the view's name, so UI Automation gives the spellbook list the help text
// "Spellbook" and the access key "Spellbook": a screen reader that reads the help text says the
// name twice, and one that reads the access key names a shortcut that does not exist. Seen in
// Qt 6.4.2 and 6.8.2 through the UI Automation client of tests/windows (uia_list). Way round: on
// Windows the list has an interface of its own, with Qt's own texts of a widget and a line
// interface for each of its lines (ListAccessible). Goes when the oldest Qt built against answers
// them apart from the name: AccessibilityTest's qtItemViewStillAnswersEveryTextWithItsName fails
// on the first Qt that does.
#define VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS VELLOMIR_UIA

#endif

// How each build tells a screen reader a Generate's outcome: at once, while the focus stays on
// Generate (VELLOMIR_TOLD_AT_ONCE, through the Announcer), and as the description that the list
// and the button keep for when the focus comes back to them, which the button takes at once or
// as the focus comes back (VELLOMIR_DESCRIBED_AT_ONCE, DescribeOnReturn).
//
//   System   Qt    Workarounds  Told at once                         The button's description
//   Linux    6.4   on           a notification shows, its label      as the focus comes back
//                               the text (QT_CHANGE_WITHOUT_TEXT)
//   Linux    6.4   off          nothing                              as the focus comes back
//   Linux    6.8   on           an announcement                      at once
//                                                                    (ORCA_STALE_DESCRIPTION)
//   Linux    6.8   off          an announcement                      as the focus comes back
//   Windows  6.8   on or off    an announcement, which Qt raises     at once
//                               as a UI Automation notification
//   Windows  6.4   -            not built (above)
//
// On Windows the button takes it at once, workarounds or not: Qt's UI Automation provider tells
// of no change of a description, and a screen reader reads the one that holds when it asks.
#define VELLOMIR_TOLD_AT_ONCE (VELLOMIR_QT_68 || VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT)
#define VELLOMIR_DESCRIBED_AT_ONCE (VELLOMIR_UIA || VELLOMIR_WORKAROUND_ORCA_STALE_DESCRIPTION)
