// What assistive technology gets from the windows, read through Qt's accessibility API as a
// screen reader's bridge reads it: roles, names and relations of every control and of the About
// window, the count fields' text, and what a Generate tells. The offscreen platform has no
// accessibility bridge: the events Qt would send are caught here before one would take them, and
// tests/app/atspi-check.py reads them on the real bus.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "WindowTestSupport.h"
#include "app/accessibility/SpokenOutcome.h"
#include "app/accessibility/SpokenSentences.h"
#include "app/accessibility/Workarounds.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"

using vellomir::frmAbout;
using vellomir::frmMain;
using vellomir::testing_support::Find;

namespace {

QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    if (interface == nullptr) {
        qFatal("no accessible interface for %s", qPrintable(object->objectName()));
    }
    return interface;
}

// Whether this build tells a Generate's outcome at once: as an announcement, or where Qt has
// none, as a notification that shows.
constexpr bool kTellsAtOnce = VELLOMIR_TOLD_AT_ONCE;

// What the window told a screen reader at once while a Told was alive: each announcement. Where
// Qt has no announcements, the text of the notification that shows instead, which holds the text
// told last (offscreen, Qt 6.4 drops every event before a test could see it).
class Told {
public:
    Told() {
        texts_.clear();
        previous_ = QAccessible::installUpdateHandler(&Told::Record);
    }
    ~Told() { QAccessible::installUpdateHandler(previous_); }
    Told(const Told&) = delete;
    Told& operator=(const Told&) = delete;

    static QStringList Texts(const QWidget& window) {
#if VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT
        QAccessibleInterface* notification = Accessible(window.findChild<QObject*>("announcer"));
        return {notification->child(0)->text(QAccessible::Name)};
#else
        (void)window;
        return texts_;
#endif
    }

private:
    static void Record(QAccessibleEvent* event) {
#if VELLOMIR_QT_68
        if (event->type() == QAccessible::Announcement) {
            texts_ << static_cast<QAccessibleAnnouncementEvent*>(event)->message();
        }
#else
        (void)event;
#endif
    }

    static inline QStringList texts_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

#ifdef Q_OS_LINUX
// When set, flushing a folder fails as a failing disk's would: the careful save's last step, once
// the new book has its name.
bool failFolderFlush = false;
#endif

}  // namespace

#ifdef Q_OS_LINUX
// Takes the place of the C library's fsync for the whole test program, the save's calls included.
extern "C" int fsync(int fd) {
    struct stat file = {};
    if (failFolderFlush && ::fstat(fd, &file) == 0 && S_ISDIR(file.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
#endif

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<frmMain> window;

    // File > About, and the About window it opened.
    QPointer<frmAbout> OpenAbout() {
        Find<QAction>(*window, "mnuFileAbout")->trigger();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* about = qobject_cast<frmAbout*>(widget)) {
                return about;
            }
        }
        return nullptr;
    }

private slots:
    void init() {
        QFile::remove("spellbook.txt");
        window = std::make_unique<frmMain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() { window.reset(); }

    void controlsHaveTheirRolesAndNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("main window") << "frmMain" << int(QAccessible::Window) << "Vellomir";
        QTest::newRow("a count field takes its caption")
            << "txt3rd" << int(QAccessible::EditableText) << "3rd Level";
        QTest::newRow("the last count field")
            << "txt9th" << int(QAccessible::EditableText) << "9th Level";
        QTest::newRow("caption") << "Label3" << int(QAccessible::StaticText) << "3rd Level";
        QTest::newRow("button") << "Command1" << int(QAccessible::Button) << "Generate";
        QTest::newRow("Tome box") << "chkTome" << int(QAccessible::CheckBox)
                                  << "Include Tome of Magic";
        QTest::newRow("Spells and Magic box")
            << "chkSam" << int(QAccessible::CheckBox) << "Include Spells and Magic";
        QTest::newRow("list") << "lstSpells" << int(QAccessible::List) << "Spellbook";
    }
    void controlsHaveTheirRolesAndNames() {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QObject* object = control == "frmMain" ? window.get() : Find<QWidget>(*window, control);
        QAccessibleInterface* accessible = Accessible(object);
        QCOMPARE(int(accessible->role()), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }

    // Each field is labelled by the caption under it, and that caption labels nothing else.
    void countFieldsAreLabelledByTheirCaptions() {
        for (int level = 1; level <= 9; ++level) {
            auto* field = Find<QLineEdit>(*window, QStringLiteral("txt%1").arg(QStringList{
                                                       "1st", "2nd", "3rd", "4th", "5th", "6th",
                                                       "7th", "8th", "9th"}[level - 1]));
            const auto labels = Accessible(field)->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.front().first->object()->objectName(),
                     QStringLiteral("Label%1").arg(level));
            const auto labelled = labels.front().first->relations(QAccessible::Labelled);
            QCOMPARE(labelled.size(), 1);
            QCOMPARE(labelled.front().first->object(), field);
        }
    }

    void generateTellsTheResultWhereTheFocusStays() {
        auto* button = Find<QPushButton>(*window, "Command1");
        Find<QLineEdit>(*window, "txt1st")->setText("3");
        Find<QLineEdit>(*window, "txt2nd")->setText("1");
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);

        auto* list = Find<QListWidget>(*window, "lstSpells");
        QCOMPARE(Accessible(list)->text(QAccessible::Description), QString("Spellbook: 4 spells"));
        QVERIFY(button->hasFocus());
        // The button takes the outcome as the focus comes back to it, so that a screen reader
        // that speaks a changed description of the focus does not repeat the announcement; at
        // once where the table of app/accessibility/Workarounds.h says so.
#if VELLOMIR_DESCRIBED_AT_ONCE
        QCOMPARE(Accessible(button)->text(QAccessible::Description),
                 QString("Spellbook: 4 spells"));
#else
        QCOMPARE(Accessible(button)->text(QAccessible::Description), QString());
#endif
        window->activateWindow();  // a desktop may have moved the activation meanwhile
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Waited for with qWaitFor: Qt 6.8's QTRY_ macros narrow their time to int, which
        // -Wconversion reports.
        list->setFocus();
        QVERIFY(QTest::qWaitFor([list] { return list->hasFocus(); }));
#if !VELLOMIR_DESCRIBED_AT_ONCE
        // Not as the focus leaves the button: it has the description it had.
        QCOMPARE(Accessible(button)->text(QAccessible::Description), QString());
#endif
        button->setFocus();
        const auto described = [button] {
            return Accessible(button)->text(QAccessible::Description) == "Spellbook: 4 spells";
        };
        QVERIFY(QTest::qWaitFor(described));

#if VELLOMIR_WORKAROUND_QT_CHANGE_WITHOUT_TEXT
        // The notification that tells it, where Qt has no announcements: a child of the window,
        // holding the text as a label.
        QAccessibleInterface* notification = Accessible(window->findChild<QObject*>("announcer"));
        QCOMPARE(notification->role(), QAccessible::Notification);
        QCOMPARE(notification->parent()->object(), window.get());
        QCOMPARE(notification->childCount(), 1);
        QCOMPARE(notification->indexOfChild(notification->child(0)), 0);
        QCOMPARE(notification->child(0)->role(), QAccessible::StaticText);
        QCOMPARE(notification->child(0)->text(QAccessible::Name), QString("Spellbook: 4 spells"));
        QCOMPARE(notification->child(0)->parent()->object(), notification->object());
#endif
    }

    // What the list keeps as its description after a Generate: the book it shows, also after a
    // press that drew nothing because a count was too large.
    void listDescribesTheBookItShows_data() {
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<QString>("description");
        QTest::newRow("none") << QStringList{} << "Spellbook: 0 spells";
        QTest::newRow("one") << QStringList{"1"} << "Spellbook: 1 spell";
        QTest::newRow("several") << QStringList{"2", "0", "3"} << "Spellbook: 5 spells";
        QTest::newRow("lowered") << QStringList{"99"} << "Spellbook: 45 spells";
    }
    void listDescribesTheBookItShows() {
        QFETCH(QStringList, counts);
        QFETCH(QString, description);
        auto* list = Find<QListWidget>(*window, "lstSpells");
        const QStringList fields = {"txt1st", "txt2nd", "txt3rd"};
        for (int i = 0; i < fields.size(); ++i) {
            Find<QLineEdit>(*window, fields[i])->setText(counts.value(i));
        }
        QTest::mouseClick(Find<QPushButton>(*window, "Command1"), Qt::LeftButton);
        QCOMPARE(Accessible(list)->text(QAccessible::Description), description);

        Find<QLineEdit>(*window, "txt2nd")->setText("40000");
        const QString alert = vellomir::testing_support::MessageBoxTextOf(
            [this] { QTest::mouseClick(Find<QPushButton>(*window, "Command1"), Qt::LeftButton); });
        QVERIFY(alert.contains("too large"));
        QCOMPARE(Accessible(list)->text(QAccessible::Description), description);
    }

    // What a screen reader is told of a Generate: a failed save and the lowered counts too.
    void outcomeIsToldInAFewWords_data() {
        using Outcome = vellomir::GenerateReport::Outcome;
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("spells");
        QTest::addColumn<QList<int>>("lowered");  // level, count, level, count ...
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("announcement");
        QTest::newRow("saved") << int(Outcome::Saved) << 4 << QList<int>{} << "Spellbook: 4 spells"
                               << "Spellbook: 4 spells";
        QTest::newRow("not saved")
            << int(Outcome::NotSaved) << 1 << QList<int>{} << "Spellbook: 1 spell, not saved"
            << "Spellbook: 1 spell, not saved";
        QTest::newRow("one lowered")
            << int(Outcome::Saved) << 48 << QList<int>{1, 45} << "Spellbook: 48 spells"
            << "Spellbook: 48 spells. Lowered: 1st Level to 45.";
        QTest::newRow("two lowered, not saved")
            << int(Outcome::NotSaved) << 67 << QList<int>{8, 22, 9, 18}
            << "Spellbook: 67 spells, not saved"
            << "Spellbook: 67 spells, not saved. Lowered: 8th Level to 22, 9th Level to 18.";
    }
    void outcomeIsToldInAFewWords() {
        QFETCH(int, outcome);
        QFETCH(int, spells);
        QFETCH(QList<int>, lowered);
        QFETCH(QString, description);
        QFETCH(QString, announcement);
        vellomir::GenerateReport report;
        report.outcome = static_cast<vellomir::GenerateReport::Outcome>(outcome);
        report.spells = spells;
        for (qsizetype i = 0; i + 1 < lowered.size(); i += 2) {
            report.lowered.push_back({lowered[i], lowered[i + 1]});
        }
        const auto spoken = vellomir::SpokenOutcomeOf(report);
        QVERIFY(spoken.has_value());
        QCOMPARE(spoken->description, description);
        QCOMPARE(spoken->announcement, announcement);

        report.outcome = vellomir::GenerateReport::Outcome::CountTooLarge;
        QVERIFY(!vellomir::SpokenOutcomeOf(report).has_value());
    }

    // The level headers are spoken without their dashes; spell names as they stand.
    void headersAreSpokenWithoutDashes() {
        Find<QLineEdit>(*window, "txt1st")->setText("1");
        QTest::mouseClick(Find<QPushButton>(*window, "Command1"), Qt::LeftButton);
        QAccessibleInterface* list = Accessible(Find<QListWidget>(*window, "lstSpells"));
        QCOMPARE(list->childCount(), 9 + 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QString("First Level Spells"));
        QCOMPARE(list->child(2)->text(QAccessible::Name), QString("Second Level Spells"));
        QCOMPARE(list->child(9)->text(QAccessible::Name), QString("Ninth Level Spells"));
        const QString spell = Find<QListWidget>(*window, "lstSpells")->item(1)->text();
        QCOMPARE(list->child(1)->text(QAccessible::Name), spell);
        QCOMPARE(Find<QListWidget>(*window, "lstSpells")->item(0)->text(),
                 QString("--First Level Spells--"));
    }

#if VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS
    // The list's help text and access key are its own, none, and not its name again; it keeps
    // its lines and the book's outcome as Qt's list does.
    void listAnswersItsOwnTexts() {
        Find<QLineEdit>(*window, "txt1st")->setText("1");
        QTest::mouseClick(Find<QPushButton>(*window, "Command1"), Qt::LeftButton);
        QAccessibleInterface* list = Accessible(Find<QListWidget>(*window, "lstSpells"));
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QString("Spellbook"));
        QCOMPARE(list->text(QAccessible::Description), QString("Spellbook: 1 spell"));
        QCOMPARE(list->text(QAccessible::Help), QString());
        QCOMPARE(list->text(QAccessible::Accelerator), QString());
        QAccessibleInterface* line = list->child(1);
        QCOMPARE(line->role(), QAccessible::ListItem);
        QCOMPARE(line->parent(), list);
        QCOMPARE(list->indexOfChild(line), 1);
        QVERIFY(line->actionInterface() != nullptr);
        line->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(line->state().selected);

        // The current line has the focus while the list has it, and only then.
        auto* widget = Find<QListWidget>(*window, "lstSpells");
        widget->setCurrentRow(1);
        Find<QPushButton>(*window, "Command1")->setFocus();
        QVERIFY(QTest::qWaitFor([widget] { return !widget->hasFocus(); }));
        QVERIFY(!line->state().focused);
        widget->setFocus();
        QVERIFY(QTest::qWaitFor([widget] { return widget->hasFocus(); }));
        QVERIFY(line->state().focused);
        QVERIFY(!list->child(0)->state().focused);
    }
#endif

    // Qt's own interface of an item view still answers the help text and the access key with
    // the view's name: the first Qt where this fails lets VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS
    // go.
    void qtItemViewStillAnswersEveryTextWithItsName() {
        QListWidget plain;
        plain.setAccessibleName("Plain");
        QAccessibleInterface* accessible = Accessible(&plain);
        QCOMPARE(accessible->text(QAccessible::Help), QString("Plain"));
        QCOMPARE(accessible->text(QAccessible::Accelerator), QString("Plain"));
    }

    // A save whose folder could not be flushed made and saved the book all the same: what is told
    // counts its spells, as for any saved book.
    void bookSavedWithoutItsFolderFlushedIsToldWithItsSpells() {
#ifdef Q_OS_LINUX
        Find<QLineEdit>(*window, "txt1st")->setText("3");
        Find<QLineEdit>(*window, "txt2nd")->setText("2");
        const Told told;
        failFolderFlush = true;
        const QString message = vellomir::testing_support::MessageBoxTextOf(
            [this] { QTest::mouseClick(Find<QPushButton>(*window, "Command1"), Qt::LeftButton); });
        failFolderFlush = false;
        QVERIFY2(message.contains("may not survive a crash"), qPrintable(message));
        QCOMPARE(
            Accessible(Find<QListWidget>(*window, "lstSpells"))->text(QAccessible::Description),
            QString("Spellbook: 5 spells"));
        QCOMPARE(Told::Texts(*window),
                 kTellsAtOnce ? QStringList{"Spellbook: 5 spells"} : QStringList{});
#else
        QSKIP("the folder's flush is made to fail through Linux's fsync");
#endif
    }

    // Qt's offset -2 stands for the caret: a count field answers a query there from its text.
    void countFieldAnswersAtTheCaret_data() {
        QTest::addColumn<bool>("before");  // the text before the offset, or at it
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("text");
        QTest::newRow("line") << false << int(QAccessible::LineBoundary) << "43";
        QTest::newRow("word") << false << int(QAccessible::WordBoundary) << "43";
        QTest::newRow("character") << false << int(QAccessible::CharBoundary) << "3";
        QTest::newRow("character before") << true << int(QAccessible::CharBoundary) << "4";
    }
    void countFieldAnswersAtTheCaret() {
        QFETCH(bool, before);
        QFETCH(int, boundary);
        QFETCH(QString, text);
        auto* field = Find<QLineEdit>(*window, "txt2nd");
        field->setText("43");
        field->setCursorPosition(1);
        QAccessibleTextInterface* fieldText = Accessible(field)->textInterface();
        QVERIFY(fieldText != nullptr);
        const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
        int start = -1;
        int end = -1;
        QCOMPARE(before ? fieldText->textBeforeOffset(-2, type, &start, &end)
                        : fieldText->textAtOffset(-2, type, &start, &end),
                 text);
    }

    // A count field has no text attributes: one run holds its whole text, wherever it is asked.
    void countFieldReportsItsTextAsOneRun() {
#if VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN
        auto* field = Find<QLineEdit>(*window, "txt2nd");
        field->setText("2.5");
        int start = -1;
        int end = -1;
        Accessible(field)->textInterface()->attributes(1, &start, &end);
        QCOMPARE(QList<int>({start, end}), QList<int>({0, 3}));
#else
        QSKIP("Qt's own line edit: VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN is off");
#endif
    }

    // Qt's own line edit reports an empty run, which Orca 43 speaks as the text without its last
    // character. On the first Qt that reports the run whole this fails: from that Qt on,
    // VELLOMIR_WORKAROUND_QT_EMPTY_ATTRIBUTE_RUN can go.
    void qtLineEditStillReportsAnEmptyRun() {
        QLineEdit plain("2.5");
        int start = -1;
        int end = -1;
        Accessible(&plain)->textInterface()->attributes(1, &start, &end);
        QCOMPARE(QList<int>({start, end}), QList<int>({1, 1}));
    }

    void aboutIsAWindowNamedByItsCaptionWithReadableContents() {
        const QPointer<frmAbout> about = OpenAbout();
        QVERIFY(about);
        QAccessibleInterface* accessible = Accessible(about.data());
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), QString("About Vellomir"));
        QStringList children;
        for (int i = 0; i < accessible->childCount(); ++i) {
            QAccessibleInterface* child = accessible->child(i);
            children << QStringLiteral("%1 %2")
                            .arg(int(child->role()))
                            .arg(child->text(QAccessible::Name));
        }
        const auto content = vellomir::AboutContent::FromBuild();
        QCOMPARE(
            children,
            (QStringList{
                QStringLiteral("%1 Vellomir v1.0").arg(int(QAccessible::StaticText)),
                QStringLiteral("%1 %2").arg(int(QAccessible::StaticText)).arg(content.author),
                QStringLiteral("%1 %2").arg(int(QAccessible::StaticText)).arg(content.contact),
                QStringLiteral("%1 %2").arg(int(QAccessible::StaticText)).arg(content.web),
                QStringLiteral("%1 %2").arg(int(QAccessible::Graphic)).arg(content.pictureText),
            }));
        QVERIFY(!content.pictureText.isEmpty());

        // What a screen reader speaks when About opens: every text, then the picture.
        const QString spoken = accessible->text(QAccessible::Description);
        qsizetype from = 0;
        for (const QString& part : {QString("Vellomir v1.0"), content.author, content.contact,
                                    content.web, "Picture: " + content.pictureText}) {
            const qsizetype at = spoken.indexOf(part, from);
            QVERIFY2(at >= from,
                     qPrintable(QString("no \"%1\" in order in \"%2\"").arg(part, spoken)));
            from = at + part.size();
        }
        about->close();
    }

    // About alone is presented as a window: the main window's pane, and any plain widget made
    // after About opened, keep the role Qt gives them.
    void aboutLeavesPlainWidgetsTheirRoles() {
        const QPointer<frmAbout> about = OpenAbout();
        QVERIFY(about);
        QCOMPARE(Accessible(about.data())->role(), QAccessible::Window);
        QCOMPARE(Accessible(Find<QWidget>(*window, "frmMainClient"))->role(), QAccessible::Client);
        QWidget plain;
        QCOMPARE(Accessible(&plain)->role(), QAccessible::Client);
        about->close();
    }

    void textsAreSpokenAsSentences_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("a full stop after each")
            << QStringList{"Vellomir v1.0", "by Ann"} << "Vellomir v1.0. by Ann.";
        QTest::newRow("closing marks of their own are kept")
            << QStringList{"Made by Ann.", "Enjoy!", "Why?"} << "Made by Ann. Enjoy! Why?";
        QTest::newRow("blank texts are left out and blanks trimmed")
            << QStringList{" by Ann ", "", "  ", "https://example.org/"}
            << "by Ann. https://example.org/.";
        QTest::newRow("nothing") << QStringList{} << "";
    }
    void textsAreSpokenAsSentences() {
        QFETCH(QStringList, texts);
        QFETCH(QString, spoken);
        QCOMPARE(vellomir::SpokenSentences(texts), spoken);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
