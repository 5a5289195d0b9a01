// Every way round a fault or gap of Qt's UI Automation provider on Windows that the program
// takes, one macro each: 1 where the way round is built, 0 where it is not. Each names what goes
// wrong, the releases it was seen in, how it was found and when the way round can go;
// docs/upstream/ holds the report for Qt. Defined VELLOMIR_NO_WORKAROUNDS, every macro is 0:
// the build is what the code becomes once each has gone.
#pragma once

#include <QtGlobal>

// Where Qt reads the program through its UI Automation provider.
#ifdef Q_OS_WIN
#define VELLOMIR_UIA 1
#else
#define VELLOMIR_UIA 0
#endif

#ifdef VELLOMIR_NO_WORKAROUNDS

#define VELLOMIR_WORKAROUND_QT_UIA_NO_ANNOUNCEMENT 0
#define VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS 0

#else

// Qt before 6.8: there is no announcement event, and Qt's UI Automation provider raises no
// notification for anything else the program could send, so a Windows screen reader hears
// nothing of a Generate while the focus stays on the button. Seen in Qt 6.4.2 (Debian 12) through
// the UI Automation client of tests/windows (uia_notification: no UiaRaiseNotificationEvent in
// Wine's record of the program's calls). Qt 6.8.2 raises one for each announcement. Way round: the
// program raises the notification itself, with the words and the kind Qt 6.8 uses
// (app/windows/UiaNotification.cpp). Goes with the last Qt before 6.8 (Debian 12's 6.4).
#define VELLOMIR_WORKAROUND_QT_UIA_NO_ANNOUNCEMENT \
    (VELLOMIR_UIA && QT_VERSION < QT_VERSION_CHECK(6, 8, 0))

// Qt: an item view's accessible interface (QAccessibleTable::text) answers every text but the
// description with the view's name, so UI Automation gives the spellbook list the help text
// "Spellbook" and the access key "Spellbook": a screen reader that reads the help text says the
// name twice, and one that reads the access key names a shortcut that does not exist. Seen in
// Qt 6.4.2 and 6.8.2 through the UI Automation client of tests/windows (uia_list). Way round: on
// Windows the list has an interface of its own, with Qt's own texts of a widget and a line
// interface for each of its lines (ListAccessible.cpp). Goes when the oldest Qt built against
// answers them apart from the name: AccessibilityTest's qtItemViewStillAnswersEveryTextWithItsName
// fails on the first Qt that does.
#define VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS VELLOMIR_UIA

#endif
