// Tells a screen reader a short text, such as the outcome of a Generate, without moving the
// keyboard focus. Qt 6.8 and later send it as an announcement, which Qt's UI Automation provider
// raises as a notification on Windows; older Qt, which has none, shows an unseen notification
// that holds the text, which AT-SPI screen readers such as Orca speak
// (VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT); the table at the end of Workarounds.h says which
// build takes which way. Keeps the text told last. The windows reach it only through
// MainWindowSpeech, so that a system's own way of telling can take its place.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace vellomir {

class Announcer : public QObject {
    Q_OBJECT

public:
    // Speaks for `window`, which owns it.
    explicit Announcer(QWidget& window);

    // Sent every time, also when the text is the one told last.
    void Announce(const QString& text);

    // The text told last, or nothing yet.
    const QString& Text() const { return text_; }

private:
    QString text_;
};

}  // namespace vellomir
