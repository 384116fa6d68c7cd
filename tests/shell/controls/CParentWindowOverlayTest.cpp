// The dimming overlay: it covers the whole window, darkens it by its opacity, and lets clicks
// through to the widgets beneath.

#include <QPushButton>

#include "ControlsTestMain.h"
#include "shell/controls/CParentWindowOverlay.h"

using vesk::shell::CParentWindowOverlay;

namespace {

// Frame is a 400 x 200 white window with one button at (50, 50) to (170, 90), shown at once, so
// each test starts from a known background and a known click target.
struct Frame {
    QWidget window;
    QPushButton* button;

    Frame() {
        window.resize(400, 200);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        // Autofill makes the white palette colour the painted background, which the pixel checks
        // below measure against.
        window.setAutoFillBackground(true);
        button = new QPushButton(QStringLiteral("Beneath"), &window);
        button->setGeometry(50, 50, 120, 40);
        window.show();
    }
};

}  // namespace

class CParentWindowOverlayTest : public QObject {
    Q_OBJECT

private slots:
    void noWindowNoOverlay();
    void coversAndDims();
    void clicksReachTheWidgetBeneath();
    void followsTheWindowAndHides();
};

void CParentWindowOverlayTest::noWindowNoOverlay() {
    CParentWindowOverlay overlay;
    // With no window to cover, Create fails, and a later Show still leaves the overlay hidden.
    QVERIFY(!overlay.Create(nullptr));
    overlay.Show();
    QVERIFY(!overlay.isVisible());
}

void CParentWindowOverlayTest::coversAndDims() {
    Frame frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame.window));
    auto* overlay = new CParentWindowOverlay;
    QVERIFY(overlay->Create(&frame.window, 180));
    overlay->Show();
    QVERIFY(overlay->isVisible());
    // The overlay takes the window's whole client rect, here (0, 0, 400, 200).
    QCOMPARE(overlay->geometry(), frame.window.rect());

    // White under black at 180/255 leaves 75.
    const QImage dimmed = frame.window.grab().toImage();
    // (5, 195) is near the bottom left corner, away from the button, so only the white background
    // and the overlay decide its colour; the tolerance of 2 per channel allows for rounding in the
    // blend.
    const QRgb corner = dimmed.pixel(5, 195);
    QVERIFY2(qAbs(qRed(corner) - 75) <= 2 && qAbs(qGreen(corner) - 75) <= 2 && qAbs(qBlue(corner) - 75) <= 2,
             qPrintable(QStringLiteral("pixel %1").arg(corner, 8, 16)));
}

void CParentWindowOverlayTest::clicksReachTheWidgetBeneath() {
    Frame frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame.window));
    auto* overlay = new CParentWindowOverlay;
    QVERIFY(overlay->Create(&frame.window));
    overlay->Show();
    QSignalSpy clicked(frame.button, &QPushButton::clicked);

    // Through the window system, so the click lands where hit testing puts it.
    QTest::mouseClick(frame.window.windowHandle(), Qt::LeftButton, {}, frame.button->geometry().center());
    QCOMPARE(clicked.count(), 1);
}

void CParentWindowOverlayTest::followsTheWindowAndHides() {
    Frame frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame.window));
    auto* overlay = new CParentWindowOverlay;
    QVERIFY(overlay->Create(&frame.window));
    overlay->Show();

    // Only the window is resized here, with no call on the overlay, yet its geometry must follow
    // to (0, 0, 500, 260).
    frame.window.resize(500, 260);
    QCOMPARE(overlay->geometry(), QRect(0, 0, 500, 260));

    // A widget added later covers the overlay until Reposition lays the overlay on top again.
    auto* late = new QWidget(&frame.window);
    late->setGeometry(0, 0, 10, 10);
    late->setAutoFillBackground(true);
    QPalette red = late->palette();
    red.setColor(QPalette::Window, Qt::red);
    late->setPalette(red);
    late->show();
    // Pure red at (5, 5) shows that the new child is painted over the overlay.
    QCOMPARE(frame.window.grab().toImage().pixel(5, 5), QColor(Qt::red).rgb());
    overlay->Reposition();
    // A red channel under 90 can only come from dimming, so the overlay again lies above the red
    // child.
    QVERIFY(qRed(frame.window.grab().toImage().pixel(5, 5)) < 90);

    overlay->Hide();
    QVERIFY(!overlay->isVisible());
    // (5, 255) lies in the strip added by the resize to 260 pixels high; pure white there means
    // the hidden overlay no longer dims it.
    QCOMPARE(frame.window.grab().toImage().pixel(5, 255), QColor(Qt::white).rgb());
}

VESK_CONTROLS_TEST_MAIN(CParentWindowOverlayTest)
#include "CParentWindowOverlayTest.moc"
