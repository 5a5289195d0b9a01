// What the two windows tell a screen reader, at the few points where something must be told: the
// one door from the windows into app/accessibility/. The windows name and label their controls
// as any Qt window does (captions, buddies, names); what Qt alone would not tell, or would tell
// so that a screen reader misreads it, is behind these calls. It goes through Qt's
// accessibility, whatever the system; it knows nothing of the windows but the controls given.
#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace vellomir {

class Announcer;
struct GenerateReport;

// The main window's part.
class MainWindowSpeech {
public:
    // At once after a count field is made, before anything else is set on it: the first change
    // to a field makes Qt build what a screen reader reads of it.
    static void CountFieldMade(QLineEdit& field);
    // At once after the spellbook list is made, before anything asks what a screen reader
    // reads of it.
    static void ListMade(QListWidget& list);

    // For `window`, which owns what this makes; `list` shows each Generate's lines, and with
    // `generate` keeps its outcome for when the focus comes back to them.
    MainWindowSpeech(QWidget& window, QListWidget& list, QPushButton& generate);

    // Tab or Shift+Tab has moved the focus to `focus`.
    void TabMoved(QWidget* focus);
    // A Generate has ended and the list shows its lines: they get the names they are spoken by,
    // and the outcome is told where the focus stays, after every press.
    void Generated(const GenerateReport& report);

private:
    Announcer& announcer_;
    QListWidget& list_;
    QPushButton& generate_;
};

// The About window's part. First thing as it is made: presented as a window named by its title
// (a plain top-level widget would be a nameless filler).
void AboutWindowMade(QWidget& about);
// Once its controls are made: described by its texts and what its picture shows, in reading
// order, which a screen reader speaks with the title as the window becomes active.
void DescribeAboutWindow(QWidget& about, const QStringList& texts, const QString& pictureText);

}  // namespace vellomir
