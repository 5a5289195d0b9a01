/*
 * Opens the About window mostly through the main window's menu action and checks its number,
 * place, content, keys and effect on the program's lifetime. Each test gets a new, active main
 * window from init, and cleanup destroys it and then demands that no About window is left visible.
 * About windows have no parent, so they are found by scanning the application's top-level widgets.
 * Two tests run a real event loop with exec, because they check when the program ends.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "WindowTestSupport.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"

using vellomir::AboutContent;
using vellomir::frmAbout;
using vellomir::frmMain;
using vellomir::testing_support::Find;

namespace {

// Hidden windows are skipped, so one that is closed but still waiting to be deleted does not
// count.
QList<frmAbout*> AboutWindows() {
    QList<frmAbout*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<frmAbout*>(widget); about && about->isVisible()) {
            windows << about;
        }
    }
    return windows;
}

// Qt deletes a deleteLater object only once control is back in a suitable event loop, which a test
// body may never reach. This delivers those deletions at once; the null receiver means for all
// objects.
void DeleteClosedWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class frmAboutTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<frmMain> window;

    void ChooseAbout() { Find<QAction>(*window, "mnuFileAbout")->trigger(); }

private slots:
    void init() {
        window = std::make_unique<frmMain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        window.reset();
        // The main window goes first, so that deletions its destruction queues are carried out
        // before the count.
        DeleteClosedWindows();
        QCOMPARE(AboutWindows().size(), 0);
    }

    void aboutTwiceShowsOneWindowInFront() {
        ChooseAbout();
        QCOMPARE(AboutWindows().size(), 1);
        QPointer<frmAbout> first = AboutWindows().front();
        // Puts the main window back in front, so the second choice has to raise the existing About
        // window and not merely leave it there.
        window->activateWindow();
        ChooseAbout();
        QCOMPARE(AboutWindows().size(), 1);
        QCOMPARE(AboutWindows().front(), first.data());
        QVERIFY(QTest::qWaitForWindowActive(first.data()));
        QCOMPARE(first->parentWidget(), nullptr);
    }

    void aboutAfterClosingBuildsAFreshWindowInTheSamePlace() {
        ChooseAbout();
        // A QPointer turns null when its object is deleted, which is how the test tells a deleted
        // window from a hidden one.
        QPointer<frmAbout> first = AboutWindows().front();
        const QRect placed = first->geometry();
        QCOMPARE(placed.topLeft(), QPoint(251, 304));
        first->close();
        DeleteClosedWindows();
        QVERIFY(first.isNull());

        // The main window moves by (40, 30) between the two openings, so an equal geometry shows
        // that the place of About does not follow it.
        window->move(window->pos() + QPoint(40, 30));
        ChooseAbout();
        QCOMPARE(AboutWindows().size(), 1);
        QCOMPARE(AboutWindows().front()->geometry(), placed);
    }

    void aboutShowsTheProgramAuthorAndPicture() {
        ChooseAbout();
        frmAbout* about = AboutWindows().front();
        QCOMPARE(about->windowTitle(), QString("About Vellomir"));
        QCOMPARE(Find<QLabel>(*about, "Label1")->text(), QString("Vellomir v1.0"));
        QVERIFY(Find<QLabel>(*about, "Label2")->text().startsWith("by "));
        QVERIFY(Find<QLabel>(*about, "Label3")->text().contains('@'));
        QVERIFY(!Find<QLabel>(*about, "Label4")->text().isEmpty());
        auto* picture = Find<QLabel>(*about, "Picture1");
        // A missing JPEG plugin or resource shows as a null pixmap.
        QCOMPARE(picture->pixmap().size(), QSize(80, 60));
        QCOMPARE(picture->frameShadow(), QFrame::Sunken);
        QVERIFY(!picture->hasScaledContents());
        // Equal minimum and maximum sizes mean the user can't resize the window.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        QVERIFY(!(about->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(about->findChildren<QAbstractButton*>().isEmpty());
    }

    // Builds the window directly, to pass its own content, and never shows it, so the heights
    // checked must already be settled by the constructor.
    void longWebAddressWrapsAndGrowsTheLabel() {
        AboutContent content = AboutContent::FromBuild();
        content.web = "https://vellomir.example.org/" + QString(120, 'w') + " and more words";
        frmAbout about(content);
        auto* web = Find<QLabel>(about, "Label4");
        QVERIFY(web->wordWrap());
        QVERIFY(web->height() > web->fontMetrics().height() * 2);
        QVERIFY(web->height() >= web->heightForWidth(web->width()));
        QVERIFY(about.rect().contains(web->geometry()));
        QCOMPARE(web->width(), Find<QLabel>(about, "Label4")->width());
    }

    // A QDialog would close on Escape by default; this window has to ignore both keys.
    void enterAndEscapeDoNotCloseIt() {
        ChooseAbout();
        frmAbout* about = AboutWindows().front();
        QTest::keyClick(about, Qt::Key_Return);
        QTest::keyClick(about, Qt::Key_Escape);
        QCOMPARE(AboutWindows().size(), 1);
    }

    void altFThenAOpensAbout() {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        auto* menu = Find<QMenu>(*window, "mnuFile");
        // Waited for with qWaitFor: Qt 6.8's QTRY_ macros narrow their time to int, which
        // -Wconversion reports.
        QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        // The open menu takes the keys now, so the mnemonic goes to it and not to the main window.
        QTest::keyClick(menu, Qt::Key_A);
        QVERIFY(QTest::qWaitFor([] { return AboutWindows().size() == 1; }));
    }

    // The program runs while a window is open: the event loop ends only when About closes too.
    // About is activated when the main window closes, so the keyboard reaches it.
    void closingTheMainWindowLeavesAboutOpenAndTheProgramRunning() {
        ChooseAbout();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        bool aboutOpenAfterMainClosed = false;
        bool aboutActiveAfterMainClosed = false;
        // Queued so that the close happens inside exec below.
        QTimer::singleShot(0, this, [this] { window->close(); });
        // Runs after the close: it records whether About survived, waits up to 2 seconds for it to
        // become active, then closes it. That was the last window, so exec returns 0.
        QTimer::singleShot(50, this, [&] {
            aboutOpenAfterMainClosed = AboutWindows().size() == 1;
            aboutActiveAfterMainClosed = QTest::qWaitFor(
                [] { return QApplication::activeWindow() == AboutWindows().value(0); }, 2000);
            AboutWindows().front()->close();
        });
        // A time limit: if the loop is still running after 5 seconds, it ends with code 1 and the
        // comparison fails instead of the test hanging.
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(aboutOpenAfterMainClosed);
        QVERIFY(aboutActiveAfterMainClosed);
    }

    void exitEndsTheProgramClosingEveryWindow() {
        ChooseAbout();
        // Triggered from within the loop, as a request to quit made before exec starts would not
        // end it.
        QTimer::singleShot(0, this, [this] { Find<QAction>(*window, "mnuFileExit")->trigger(); });
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window->isVisible());
        QCOMPARE(AboutWindows().size(), 0);
    }
};

QTEST_MAIN(frmAboutTest)
#include "frmAboutTest.moc"
