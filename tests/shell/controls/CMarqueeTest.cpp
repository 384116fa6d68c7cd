// The please-wait window: keys cannot dismiss it, and it shows the text it was given.

#include <QProgressBar>

#include "ControlsTestMain.h"
#include "shell/controls/CMarquee.h"

using vesk::shell::CMarquee;

namespace {

// Pixels of the text band that are clearly darker than the grey background.
int darkPixelsInTextBand(const QImage& image) {
    int dark = 0;
    for (int y = 5; y < 27; ++y)
        for (int x = 15; x < image.width() - 15; ++x)
            if (qGray(image.pixel(x, y)) < 120)
                ++dark;
    return dark;
}

}  // namespace

class CMarqueeTest : public QObject {
    Q_OBJECT

private slots:
    void keysDoNotCloseIt_data();
    void keysDoNotCloseIt();
    void ownerHidesIt();
    void showsItsText();
};

void CMarqueeTest::keysDoNotCloseIt_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void CMarqueeTest::keysDoNotCloseIt() {
    QFETCH(int, key);
    CMarquee marquee(QStringLiteral("Looking for disks. Please wait..."));
    QSignalSpy finished(&marquee, &QDialog::finished);
    marquee.show();
    marquee.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&marquee));

    QTest::keyClick(&marquee, Qt::Key(key));
    QTest::keyClick(marquee.progressBar(), Qt::Key(key));
    QVERIFY(marquee.isVisible());
    QCOMPARE(finished.count(), 0);
    // Nor does a close request from the window system.
    QVERIFY(!marquee.close());
    QVERIFY(marquee.isVisible());
}

void CMarqueeTest::ownerHidesIt() {
    CMarquee marquee(QStringLiteral("Wait"));
    marquee.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marquee));
    marquee.hide();
    QVERIFY(!marquee.isVisible());
    marquee.show();
    QVERIFY(marquee.isVisible());
}

void CMarqueeTest::showsItsText() {
    CMarquee marquee(QString{});
    marquee.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marquee));
    QCOMPARE(darkPixelsInTextBand(marquee.grab().toImage()), 0);

    marquee.setText(QStringLiteral("Looking for disks. Please wait..."));
    QVERIFY(darkPixelsInTextBand(marquee.grab().toImage()) > 50);
    // The endless bar sits below the text.
    QCOMPARE(marquee.progressBar()->geometry(), QRect(15, 28, 557, 16));
    QCOMPARE(marquee.progressBar()->maximum(), 0);
}

VESK_CONTROLS_TEST_MAIN(CMarqueeTest)
#include "CMarqueeTest.moc"
