// Small helpers for the window tests: finding controls by object name, and answering the
// warning box a failed Generate shows.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace vellomir::testing_support {

template <typename Control>
Control* Find(const QWidget& window, const QString& name) {
    auto* control = window.findChild<Control*>(name);
    if (control == nullptr) {
        qFatal("no control named %s", qPrintable(name));
    }
    return control;
}

// Runs `action` and returns the text of the message box it opened (closing it), or an
// empty text when none opened.
template <typename Action>
QString MessageBoxTextOf(Action action) {
    QString text;
    QTimer::singleShot(0, [&text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    action();
    QApplication::processEvents();
    return text;
}

}  // namespace vellomir::testing_support
