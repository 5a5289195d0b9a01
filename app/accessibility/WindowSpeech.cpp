#include "app/accessibility/WindowSpeech.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVariant>

#include "app/accessibility/Announcer.h"
#include "app/accessibility/CountFieldAccessible.h"
#include "app/accessibility/DescriptionOnReturn.h"
#include "app/accessibility/ListAccessible.h"
#include "app/accessibility/SpokenLine.h"
#include "app/accessibility/SpokenOutcome.h"
#include "app/accessibility/SpokenSentences.h"
#include "app/accessibility/TabSelection.h"
#include "app/accessibility/Workarounds.h"

namespace vellomir {
namespace {

constexpr char kWindow[] = "vellomirWindow";

// Presents a top-level widget so marked as the window it is, named by its title.
QAccessibleInterface* WindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object->property(kWindow).toBool()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void MainWindowSpeech::CountFieldMade(QLineEdit& field) {
    UseCountFieldAccessible(field);
    DeferTabSelection(field);
}

void MainWindowSpeech::ListMade(QListWidget& list) {
    UseListAccessible(list);
}

MainWindowSpeech::MainWindowSpeech(QWidget& window, QListWidget& list, QPushButton& generate)
    : announcer_(*new Announcer(window)), list_(list), generate_(generate) {}

void MainWindowSpeech::TabMoved(QWidget* focus) {
    SelectAfterTab(focus);
#if VELLOMIR_WORKAROUND_QT_LIST_LINE_BEFORE_LIST
    // Tab into the list makes its first line current (not selected) when none is. Qt tells of
    // that line while the focus comes in and of the list after it, so a screen reader would
    // speak the list alone: it is told of the line once more.
    if (focus == &list_ && list_.currentRow() >= 0) {
        QAccessibleEvent line(&list_, QAccessible::Focus);
        line.setChild(list_.currentRow());
        QAccessible::updateAccessibility(&line);
    }
#endif
}

void MainWindowSpeech::Generated(const GenerateReport& report) {
    for (int row = 0; row < list_.count(); ++row) {
        QListWidgetItem* item = list_.item(row);
        const QString spoken = SpokenNameOfLine(item->text());
        if (!spoken.isEmpty()) {
            item->setData(Qt::AccessibleTextRole, spoken);
        }
    }
    if (const auto spoken = SpokenOutcomeOf(report)) {
        // Told while the focus stays on the button, after every press, and kept as the
        // description of the list and of the button for when the user comes back.
        DescribeOnReturn(list_, spoken->description);
        DescribeOnReturn(generate_, spoken->description);
        announcer_.Announce(spoken->announcement);
    }
}

void AboutWindowMade(QWidget& about) {
    static const bool installed = (QAccessible::installFactory(WindowAccessible), true);
    (void)installed;
    about.setProperty(kWindow, true);
}

void DescribeAboutWindow(QWidget& about, const QStringList& texts, const QString& pictureText) {
    QStringList spoken = texts;
    if (!pictureText.isEmpty()) {
        spoken << "Picture: " + pictureText;
    }
    about.setAccessibleDescription(SpokenSentences(spoken));
}

}  // namespace vellomir
