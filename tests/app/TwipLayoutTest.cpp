#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QWidget>

#include "app/TwipLayout.h"

using vellomir::KeepOnScreen;
using vellomir::LayOut;
using vellomir::TwipGeometry;
using vellomir::TwipPlacement;
using vellomir::TwipRect;

Q_DECLARE_METATYPE(TwipRect)

class TwipLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // At 96 dpi the pixels are the twips divided by 15 and rounded, edge by edge.
    void convertsTwipsToPixels_data() {
        QTest::addColumn<TwipRect>("twips");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("count field") << TwipRect{158, 105, 975, 285} << QRect(11, 7, 65, 19);
        QTest::newRow("check box") << TwipRect{158, 3960, 2175, 255} << QRect(11, 264, 145, 17);
        QTest::newRow("list, right edge at a half pixel")
            << TwipRect{2558, 105, 3375, 4155} << QRect(171, 7, 225, 277);
    }
    void convertsTwipsToPixels() {
        QFETCH(TwipRect, twips);
        QFETCH(QRect, pixels);
        QCOMPARE(TwipGeometry().ToPixels(twips), pixels);
    }

    // Edges that meet or line up in twips do so in pixels at every scale: the "Generate" button
    // ends where the 5th level's caption ends, and neighbours in a row touch.
    void edgesThatMeetInTwipsMeetInPixels_data() {
        QTest::addColumn<double>("scale");
        for (const double scale : {1.0, 1.25, 1.3, 1.5, 1.75, 2.0, 2.7}) {
            QTest::addRow("scale %.2f", scale) << scale;
        }
    }
    void edgesThatMeetInTwipsMeetInPixels() {
        QFETCH(double, scale);
        const TwipGeometry geometry(scale);
        const QRect button = geometry.ToPixels(TwipRect{1358, 2985, 975, 615});
        const QRect caption = geometry.ToPixels(TwipRect{158, 3345, 975, 255});
        QCOMPARE(button.bottom(), caption.bottom());
        QRect previous = geometry.ToPixels(TwipRect{0, 0, 110, 110});
        for (const int left : {110, 220, 330}) {
            const QRect next = geometry.ToPixels(TwipRect{left, 0, 110, 110});
            QCOMPARE(next.left(), previous.right() + 1);
            previous = next;
        }
    }

    // The grid grows by the most any fitted caption needs, and only for fitted controls.
    void growsTheGridForCaptionsOnly() {
        QWidget window;
        QLabel caption("Include Spells and Magic", &window);
        QLabel small("A", &window);
        QListWidget list(&window);
        const int needed = caption.sizeHint().width();
        // Half the width the caption needs; the list far smaller than it would like.
        const TwipRect captionRoom{0, 0, needed / 2 * 15, 2000};
        const TwipPlacement fitted[] = {{&caption, captionRoom}, {&small, {0, 3000, 3000, 2000}}};
        const TwipPlacement scaled[] = {{&list, {3000, 0, 15, 15}}};

        const double factor = vellomir::FontScale(fitted);
        QCOMPARE(factor,
                 static_cast<double>(needed) / TwipGeometry().ToPixels(captionRoom).width());
        QCOMPARE(vellomir::FontScale(std::span(fitted).last(1)), 1.0);

        const TwipGeometry geometry = LayOut(fitted, scaled);
        QVERIFY(caption.width() >= needed);
        QCOMPARE(list.geometry(), geometry.ToPixels(scaled[0].rect));
        QCOMPARE(geometry.ToPixels(3000), TwipGeometry(factor).ToPixels(3000));
    }

    // A wrapping caption grows downwards instead: one line's height is all it needs.
    void wrappingCaptionNeedsOneLine() {
        QLabel web("https://a.very.long.address.example.org/of/many/parts/");
        web.setWordWrap(true);
        const int line = web.fontMetrics().height();
        const TwipPlacement fitted[] = {{&web, {0, 0, 300, line * 15}}};
        QCOMPARE(vellomir::FontScale(fitted), 1.0);
    }

    void keepsAWindowOnScreen_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("placed");
        const QSize size(300, 200);
        QTest::newRow("fits") << QRect({251, 304}, size) << QRect({251, 304}, size);
        QTest::newRow("over the right edge") << QRect({900, 100}, size) << QRect({724, 100}, size);
        QTest::newRow("over the bottom edge") << QRect({100, 700}, size) << QRect({100, 568}, size);
        QTest::newRow("over both") << QRect({900, 700}, size) << QRect({724, 568}, size);
        QTest::newRow("above and left of it") << QRect({-50, 10}, size) << QRect({0, 28}, size);
        QTest::newRow("larger than the screen")
            << QRect(500, 500, 1200, 900) << QRect(0, 28, 1200, 900);
    }
    void keepsAWindowOnScreen() {
        QFETCH(QRect, window);
        QFETCH(QRect, placed);
        // 1024 x 768 with a panel of 28 pixels at the top.
        QCOMPARE(KeepOnScreen(window, QRect(0, 28, 1024, 740)), placed);
    }
};

QTEST_MAIN(TwipLayoutTest)
#include "TwipLayoutTest.moc"
