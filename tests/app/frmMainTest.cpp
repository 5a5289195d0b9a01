/*
 * Drives the main window as a user would and checks the counts in its fields, the list, the file
 * spellbook.txt and the layout. Each test starts from init, which removes the file and shows a new
 * active window; the tests then fill in fields, tick boxes, press the button and compare what the
 * window shows with what was saved. A full list holds nine level headers plus the chosen names, so
 * expected line counts are written as 9 plus the names. The file is in the working directory,
 * shared by all tests, so tests that put something else there must clear it away.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "WindowTestSupport.h"
#include "app/DecimalSeparator.h"
#include "app/frmMain.h"
#include "catalogue/SpellCatalogue.h"

using vellomir::frmMain;
using vellomir::testing_support::Find;
using vellomir::testing_support::MessageBoxTextOf;

namespace {

// In order of level: Field(level) reads entry level - 1, so the order here must not change.
const QStringList kFields = {"txt1st", "txt2nd", "txt3rd", "txt4th", "txt5th",
                             "txt6th", "txt7th", "txt8th", "txt9th"};
// The order in which Tab visits the controls: nine fields, the button, the list and two check
// boxes, 13 in all. It is built from kFields and so has to be defined after it.
const QStringList kFocusOrder = kFields + QStringList{"Command1", "lstSpells", "chkTome", "chkSam"};

QStringList ListLines(const QListWidget* list) {
    QStringList lines;
    for (int row = 0; row < list->count(); ++row) {
        lines << list->item(row)->text();
    }
    return lines;
}

}  // namespace

class frmMainTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<frmMain> window;

    // Takes levels 1 to 9. Find ends the program when a name is unknown, so the result needs no
    // null check.
    QLineEdit* Field(int level) const { return Find<QLineEdit>(*window, kFields[level - 1]); }
    QListWidget* List() const { return Find<QListWidget>(*window, "lstSpells"); }
    QPushButton* Button() const { return Find<QPushButton>(*window, "Command1"); }
    void TypeCounts(const QStringList& counts) {
        for (int level = 1; level <= 9; ++level) {
            // value() gives an empty string past the end of the list, so a shorter list leaves the
            // remaining fields empty.
            Field(level)->setText(counts.value(level - 1));
        }
    }

private slots:
    void init() {
        // A file left by an earlier test or run would falsify the checks on whether this one wrote
        // it.
        QFile::remove("spellbook.txt");
        window = std::make_unique<frmMain>();
        window->show();
        // Focus and key tests depend on this: QApplication::focusWidget() has a value only while a
        // window of the program is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() { window.reset(); }

    void startsEmptyWithFocusInTheFirstField() {
        for (int level = 1; level <= 9; ++level) {
            QCOMPARE(Field(level)->text(), QString());
        }
        QVERIFY(!Find<QCheckBox>(*window, "chkTome")->isChecked());
        QVERIFY(!Find<QCheckBox>(*window, "chkSam")->isChecked());
        QCOMPARE(List()->count(), 0);
        QCOMPARE(QApplication::focusWidget(), Field(1));
        QVERIFY(!QFile::exists("spellbook.txt"));
        QCOMPARE(window->windowTitle(), QString("Vellomir"));
    }

    // Each row runs the test once, with its own init and cleanup, so focus starts in the first
    // field both times.
    void tabWalksTheFocusOrder_data() {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }
    void tabWalksTheFocusOrder() {
        QFETCH(bool, backwards);
        QStringList expected = kFocusOrder;
        // Backwards, the walk starts at txt1st and goes to chkSam, chkTome, lstSpells and so on
        // down to txt2nd. Reversing the order leaves txt1st at the end, so it is moved to the
        // front; the line after this block then adds it again as the final stop.
        if (backwards) {
            std::reverse(expected.begin(), expected.end());
            expected.prepend("txt1st");
            expected.removeLast();
        }
        expected << "txt1st";  // and round again
        QStringList visited = {QApplication::focusWidget()->objectName()};
        // The starting control is already in the list, so 14 expected names take 13 key presses.
        for (int step = 1; step < expected.size(); ++step) {
            // Sent to whichever control has focus at that moment, as a key press from the user
            // would be.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // Tab and Shift+Tab select the text of the field they reach, as Qt's fields do.
    void tabSelectsTheTextOfTheFieldItReaches_data() {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }
    void tabSelectsTheTextOfTheFieldItReaches() {
        QFETCH(bool, backwards);
        Field(2)->setText("43");
        Field(1)->setFocus();
        // Both directions have to arrive at field 2: Tab from field 1, or Shift+Tab from field 3.
        if (backwards) {
            Field(3)->setFocus();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), Field(2));
        QCOMPARE(Field(2)->selectedText(), QString("43"));
        // Leaving the field must drop the selection again.
        QTest::keyClick(Field(2), Qt::Key_Tab);
        QVERIFY(!Field(2)->hasSelectedText());
    }

    // Tab into the list after a Generate starts on its first line, current but not selected.
    void tabIntoTheListStartsOnItsFirstLineUnselected() {
        Field(1)->setText("2");
        // Generate is run with Space, not the mouse, so focus is known to be on the button and the
        // next Tab leads into the list.
        Button()->setFocus();
        QTest::keyClick(Button(), Qt::Key_Space);
        QTest::keyClick(Button(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), List());
        // Qt keeps the current row and the selection apart, so both are checked: the row is set
        // while nothing is selected.
        QCOMPARE(List()->currentRow(), 0);
        QVERIFY(List()->selectedItems().isEmpty());
    }

    void generateRunsOnceForClickSpaceOrReturnOnly_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("runs");
        QTest::newRow("mouse click") << "click" << 1;
        QTest::newRow("Space on the button") << "space" << 1;
        QTest::newRow("Return on the button") << "return-button" << 1;
        QTest::newRow("Enter on the button") << "enter-button" << 1;
        QTest::newRow("Enter in a count field") << "enter-field" << 0;
    }
    void generateRunsOnceForClickSpaceOrReturnOnly() {
        QFETCH(QString, how);
        QFETCH(int, runs);
        Field(1)->setText("3");
        // Clearing a QListWidget resets its model, so the number of resets tells how often
        // Generate ran. Counting lines could not show a double run, since the second would leave
        // the same number.
        QSignalSpy clears(List()->model(), &QAbstractItemModel::modelReset);
        if (how == "click") {
            QTest::mouseClick(Button(), Qt::LeftButton);
        } else if (how == "space") {
            Button()->setFocus();
            QTest::keyClick(Button(), Qt::Key_Space);
        } else if (how == "return-button") {
            Button()->setFocus();
            QTest::keyClick(Button(), Qt::Key_Return);
        } else if (how == "enter-button") {
            Button()->setFocus();
            // The Enter key of the number pad carries the keypad modifier and differs from Return,
            // so it has its own row.
            QTest::keyClick(Button(), Qt::Key_Enter, Qt::KeypadModifier);
        } else {
            Field(1)->setFocus();
            QTest::keyClick(Field(1), Qt::Key_Return);
            QTest::keyClick(Field(1), Qt::Key_Enter);
        }
        QCOMPARE(clears.count(), runs);
        // A run gives nine headers and the 3 names asked for, 12 lines; without a run the list
        // stays empty.
        QCOMPARE(List()->count(), runs == 0 ? 0 : 9 + 3);
        QCOMPARE(QFile::exists("spellbook.txt"), runs != 0);
    }

    // After a Generate the field shows the count that was used, not the text typed: "2.5" is cut
    // to 2, "&H10" is read as hexadecimal 16, and the blank in "1 2" is dropped to give 12. Counts
    // above the names available are lowered, to 45 with neither box ticked and 51 with only
    // chkSam; with both ticked, 50 still fits.
    void fieldsShowTheCountsUsed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("tome");
        QTest::addColumn<bool>("sam");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << false << false << "0";
        QTest::newRow("letters") << "abc" << false << false << "0";
        QTest::newRow("fraction") << "2.5" << false << false << "2";
        QTest::newRow("hexadecimal") << "&H10" << false << false << "16";
        QTest::newRow("blank inside") << "1 2" << false << false << "12";
        QTest::newRow("clamped, core only") << "50" << false << false << "45";
        QTest::newRow("kept, all books") << "50" << true << true << "50";
        QTest::newRow("clamped, Spells and Magic") << "99" << false << true << "51";
    }
    void fieldsShowTheCountsUsed() {
        QFETCH(QString, typed);
        QFETCH(bool, tome);
        QFETCH(bool, sam);
        QFETCH(QString, shown);
        Field(1)->setText(typed);
        Find<QCheckBox>(*window, "chkTome")->setChecked(tome);
        Find<QCheckBox>(*window, "chkSam")->setChecked(sam);
        QTest::mouseClick(Button(), Qt::LeftButton);
        QCOMPARE(Field(1)->text(), shown);
        // The other eight fields are empty and add only their headers, so "2.5" gives 9 + 2 = 11
        // lines.
        QCOMPARE(List()->count(), 9 + shown.toInt());
    }

    // The list shows the file line for line, and each level's names in the order of its list,
    // never sorted among the headers.
    void listShowsTheFileInEmissionOrder() {
        TypeCounts({"7", "7", "7", "7", "7", "7", "7", "7", "7"});
        // Both boxes are ticked because the positions below are looked up in the list for all
        // books; another selection could number the names differently.
        Find<QCheckBox>(*window, "chkTome")->setChecked(true);
        Find<QCheckBox>(*window, "chkSam")->setChecked(true);
        QTest::mouseClick(Button(), Qt::LeftButton);

        const QStringList lines = ListLines(List());
        QFile file("spellbook.txt");
        // Opened without text mode, so the carriage returns stay in the data and can be checked.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList fileLines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Splitting after the last line end leaves an empty piece, which is no line of the
            // file.
            if (!line.isEmpty()) {
                QVERIFY(line.startsWith('"') && line.endsWith("\"\r"));
                // Cuts off the opening quote, the closing quote and the carriage return, three
                // characters in all: a line of 8 bytes yields the 5 from index 1.
                fileLines << QString::fromLatin1(line.mid(1, line.size() - 3));
            }
        }
        QCOMPARE(lines, fileLines);
        // Seven names for each of nine levels make 63, plus the nine headers: 72 lines.
        QCOMPARE(lines.size(), 9 + 63);

        int level = 0;
        int lastPosition = 0;
        for (const QString& line : lines) {
            // A header starts the next level, where positions count from 1 again, so the last
            // position is reset.
            if (line.startsWith("--")) {
                ++level;
                lastPosition = 0;
                continue;
            }
            // Finds the name's position, counted from 1, by trying the level's names in turn.
            int position = 1;
            while (QString::fromLatin1(
                       vellomir::SpellName(vellomir::BookSelection::AllBooks, level, position)
                           .data()) != line) {
                ++position;
            }
            // Strictly greater, so a repeated name fails as well as one out of order: positions 3,
            // 8, 12 pass, while 8, 3 or 8, 8 do not.
            QVERIFY2(position > lastPosition, qPrintable(line));
            lastPosition = position;
        }
        QCOMPARE(level, 9);
    }

    // The two failures leave different lists. A count that is too large stops the run, so the 2
    // names of the first spellbook remain: 9 + 2 lines. When only the saving fails, the new result
    // is still listed, with 2 names of level 1 and 1 of level 3: 9 + 1 + 2.
    void failureIsShownAndLosesNothing_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("lines");
        QTest::newRow("count too large")
            << "40000" << false << "The 3rd Level count is too large" << 9 + 2;
#ifdef Q_OS_WIN
        const QString folderMessage = "it is a folder";
#else
        // The system's reason in the user's language, as the program shows it.
        const QString folderMessage = QString::fromLocal8Bit(std::strerror(EISDIR));
#endif
        QTest::newRow("file not saved") << "1" << true << folderMessage << 9 + 1 + 2;
    }
    void failureIsShownAndLosesNothing() {
        QFETCH(QString, count);
        QFETCH(bool, folderInTheWay);
        QFETCH(QString, message);
        QFETCH(int, lines);
        Field(1)->setText("2");
        QTest::mouseClick(Button(), Qt::LeftButton);  // a first spellbook of 2 names
        // The first run has just written this file, and a folder of the same name can't be made
        // while it exists.
        QFile::remove("spellbook.txt");
        if (folderInTheWay) {
            QVERIFY(QDir().mkdir("spellbook.txt"));
        }
        Field(3)->setText(count);
        // The message box is modal and would hold up the click until it is closed; the helper
        // queues its closing before the click is made.
        const QString shown =
            MessageBoxTextOf([this] { QTest::mouseClick(Button(), Qt::LeftButton); });
        // Removed before the checks, because a failed check leaves the function at once and the
        // folder would block the file in later tests. Without a folder this does nothing.
        QDir().rmdir("spellbook.txt");
        QVERIFY2(shown.contains(message), qPrintable(shown));
        QCOMPARE(List()->count(), lines);
        // The count as typed stays in its field, so the user can correct it or try again.
        QCOMPARE(Field(3)->text(), count);
    }

    void captionsAndCountsAreWholeUnderAnyFont_data() {
        QTest::addColumn<int>("pointSize");
        // Zero stands for no change, since a QFont accepts only point sizes above zero.
        QTest::newRow("default font") << 0;
        QTest::newRow("8 point") << 8;
        QTest::newRow("14 point") << 14;
        QTest::newRow("24 point") << 24;
    }
    void captionsAndCountsAreWholeUnderAnyFont() {
        QFETCH(int, pointSize);
        const QFont previous = QApplication::font();
        QFont font = previous;
        if (pointSize > 0) {
            font.setPointSize(pointSize);
        }
        // Set before the window is built, so its controls take this font and the grid is sized for
        // it.
        QApplication::setFont(font);
        frmMain sized;
        sized.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sized));
        // Restored before the checks, because a failed one returns at once and would leave this
        // font to the tests that follow.
        QApplication::setFont(previous);

        const QFontMetrics metrics(font);
        for (auto* label : sized.findChildren<QLabel*>()) {
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width() &&
                         metrics.height() <= label->height(),
                     qPrintable(label->objectName()));
        }
        for (auto* box : sized.findChildren<QCheckBox*>()) {
            // The size hint includes the box itself beside the caption, which the text's width
            // alone would miss.
            QVERIFY2(box->sizeHint().width() <= box->width() && metrics.height() <= box->height(),
                     qPrintable(box->objectName()));
        }
        auto* button = Find<QPushButton>(sized, "Command1");
        // Strictly less, unlike the labels, as a button also draws a frame around its text.
        QVERIFY(metrics.horizontalAdvance(button->text()) < button->width());
        for (auto* field : sized.findChildren<QLineEdit*>()) {
            QVERIFY2(field->minimumSizeHint().height() <= field->height(),
                     qPrintable(field->objectName()));
        }

        // One factor for the whole grid: the arrangement and proportions hold.
        const QSize client = sized.centralWidget()->size();
        // The client area is 6090 by 4365 twips, so its width gives the scale that the other
        // measures must share. At 15 twips to a pixel it is 406 by 291 pixels, and the list's left
        // edge, 2558 twips, falls at 170.53 and is rounded to 171. The tolerance of one pixel
        // allows for such rounding.
        const double pixelsPerTwip = client.width() / 6090.0;
        QVERIFY(std::abs(client.height() - 4365 * pixelsPerTwip) <= 1.0);
        auto* list = Find<QListWidget>(sized, "lstSpells");
        QVERIFY(std::abs(list->geometry().left() - 2558 * pixelsPerTwip) <= 1.0);
        QVERIFY(std::abs(list->width() - 3375 * pixelsPerTwip) <= 1.0);
        for (int level = 1; level <= 9; ++level) {
            const QRect field = Find<QLineEdit>(sized, kFields[level - 1])->geometry();
            const QRect label = Find<QLabel>(sized, "Label" + QString::number(level))->geometry();
            QCOMPARE(label.left(), field.left());
            QCOMPARE(label.width(), field.width());
            // QRect::bottom() is the last row inside the rectangle, so a caption directly below
            // its field passes.
            QVERIFY(label.top() > field.bottom());
        }
        QCOMPARE(button->geometry().bottom(), Find<QLabel>(sized, "Label5")->geometry().bottom());

        // No control covers another.
        const QList<QWidget*> controls =
            sized.centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Nine fields, nine labels, the button, two check boxes and the list. A control added to
        // the window must be added to this sum.
        QCOMPARE(controls.size(), 9 + 9 + 1 + 2 + 1);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            // Starting at i + 1 compares each pair once and no control with itself.
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                         qPrintable(controls[i]->objectName() + " overlaps " +
                                    controls[j]->objectName()));
            }
        }
    }

    void windowIsFixedWithCloseButtonOnly() {
        QCOMPARE(window->minimumSize(), window->maximumSize());
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // A default button could be pressed by Enter from another control, while Enter in a count
        // field must not run Generate.
        QVERIFY(!Button()->isDefault() && !Button()->autoDefault());
        QCOMPARE(List()->selectionMode(), QAbstractItemView::SingleSelection);
        // Sorting would mix the headers with the names and break the order shared with the file.
        QVERIFY(!List()->isSortingEnabled());
        for (const QString& name : kFields) {
            auto* field = Find<QLineEdit>(*window, name);
            QCOMPARE(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
            // A QLineEdit limits its text to 32767 characters unless told otherwise; with the
            // limit raised, longer input is not cut.
            QCOMPARE(field->maxLength(), std::numeric_limits<int>::max());
        }
        QVERIFY(!Find<QCheckBox>(*window, "chkTome")->isTristate());
        QVERIFY(!Find<QCheckBox>(*window, "chkSam")->isTristate());
    }

    void fileMenuHoldsAboutSeparatorAndExit() {
        auto* menu = Find<QMenu>(*window, "mnuFile");
        QCOMPARE(menu->title(), QString("&File"));
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->objectName(), QString("mnuFileAbout"));
        QCOMPARE(actions[0]->text(), QString("&About"));
        QCOMPARE(actions[1]->objectName(), QString("mnuFileBar1"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->objectName(), QString("mnuFileExit"));
        QCOMPARE(actions[2]->text(), QString("E&xit"));
        for (const QAction* action : actions) {
            // The entries are reached by their mnemonics alone, with no key combination that works
            // while the menu is closed.
            QVERIFY(action->shortcut().isEmpty());
        }
    }

    void everyControlIsNamedForScreenReaders() {
        for (const QString& name : kFocusOrder) {
            auto* control = Find<QWidget>(*window, name);
            // Asks the accessibility interface, as a screen reader does, so a name Qt derives from
            // a control's own caption counts too.
            QVERIFY2(
                !QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
                qPrintable(name));
        }
    }

    // The user's decimal separator in the window itself: a too-large count is shown as read,
    // "40000.5" written back as "40000,5" where the comma is the separator (the test runs once
    // more under LC_ALL=de_DE.UTF-8).
    void tooLargeCountIsShownWithTheUsersDecimalSeparator() {
        const QString point = QLocale::system().decimalPoint();
        // Makes sure the German run really uses the comma; if that locale were not in effect, the
        // test would pass without trying it.
        if (qEnvironmentVariable("LC_ALL").startsWith("de_DE")) {
            QCOMPARE(point, QString(","));
        }
        Field(1)->setText("40000.5");
        // The message itself is not needed here, but the helper must still close the box for the
        // click to return.
        MessageBoxTextOf([this] { QTest::mouseClick(Button(), Qt::LeftButton); });
        QCOMPARE(Field(1)->text(), point == "," ? QString("40000,5") : QString("40000.5"));
    }

    // The separator is a single char, so it can't hold the Arabic decimal sign, which lies outside
    // ASCII; that locale gets the point, as does an unknown one.
    void decimalSeparatorFollowsTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<char>("separator");
        QTest::newRow("English") << "en_US" << '.';
        QTest::newRow("German") << "de_DE" << ',';
        QTest::newRow("C") << "C" << '.';
        QTest::newRow("Arabic, not ASCII") << "ar_EG" << '.';
        QTest::newRow("unknown") << "xx_YY" << '.';
    }
    void decimalSeparatorFollowsTheLocale() {
        QFETCH(QString, locale);
        QFETCH(char, separator);
        QCOMPARE(vellomir::DecimalSeparatorOf(QLocale(locale)), separator);
    }
};

QTEST_MAIN(frmMainTest)
#include "frmMainTest.moc"
