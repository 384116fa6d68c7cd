// The flat colour button: the fill of each look and where each placement puts the caption.

#include <QPushButton>
#include "ControlsTestMain.h"
#include "shell/controls/CBtnClr.h"

using vesk::shell::CBtnClr;

namespace {

// Face and hover frame differ by 53 in green and 120 in blue, more than boxOf's tolerance of 40,
// so their pixels stay apart.
const QColor kFace(14, 97, 123);
const QColor kFrame(33, 150, 243);
const QColor kDisabled(141, 141, 141);

// A 300 x 160 window holding a 200 x 100 button at (50, 30); the tests read pixels in button
// coordinates and send mouse events in window coordinates.
struct Dialog {
    QWidget window;
    CBtnClr* button;

    Dialog() {
        window.resize(300, 160);
        button = new CBtnClr(&window);
        button->setGeometry(50, 30, 200, 100);
        button->setFaceColour(kFace);
        button->setDisabledColour(kDisabled);
        window.show();
    }
    QPoint centre() const { return button->geometry().center(); }
};

// Bounding box of the pixels of one colour (with a tolerance for anti-aliasing: mostly that colour).
QRect boxOf(const QImage& image, const QColor& colour) {
    // Stays null when no pixel matches.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel matches when each channel is within 39 of the target.
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40 &&
                qAbs(pixel.blue() - colour.blue()) < 40)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace

class CBtnClrTest : public QObject {
    Q_OBJECT

private slots:
    void looks();
    void keyboardFocusShowsAsADottedRectangle();
    void captionPlacement_data();
    void captionPlacement();
};

void CBtnClrTest::looks() {
    Dialog dialog;
    QVERIFY(QTest::qWaitForWindowExposed(&dialog.window));
    CBtnClr* button = dialog.button;
    // Grabs again on each call, so every reading shows the button's current state.
    auto pixel = [button](int x, int y) { return button->grab().toImage().pixelColor(x, y); };

    QCOMPARE(pixel(1, 1), kFace);

    // Without a hover frame colour the hover look is the normal one.
    QTest::mouseMove(dialog.window.windowHandle(), dialog.centre());
    QVERIFY(button->hovering());
    QCOMPARE(pixel(1, 1), kFace);

    // Takes effect while hovering; the frame covers the outer three pixels, (1, 1) and (2, 97) of
    // the 100-high button, while the face begins at (3, 3).
    button->setHoverFrameColour(kFrame);
    QCOMPARE(pixel(1, 1), kFrame);
    QCOMPARE(pixel(2, 97), kFrame);
    QCOMPARE(pixel(3, 3), kFace);

    // Pressed keeps the look the press began in.
    QTest::mousePress(dialog.window.windowHandle(), Qt::LeftButton, {}, dialog.centre());
    QVERIFY(button->isDown());
    // The button is still hovered and pressed, and it keeps the frame.
    QCOMPARE(pixel(1, 1), kFrame);
    QTest::mouseRelease(dialog.window.windowHandle(), Qt::LeftButton, {}, dialog.centre());

    // (5, 5) in the window lies outside the button, which starts at (50, 30), so hovering ends.
    QTest::mouseMove(dialog.window.windowHandle(), QPoint(5, 5));
    QVERIFY(!button->hovering());
    QCOMPARE(pixel(1, 1), kFace);

    button->setCaption(QStringLiteral("OK"));
    button->setCaptionColour(Qt::white);
    button->setDisabledCaptionColour(Qt::red);
    QVERIFY(!boxOf(button->grab().toImage(), Qt::white).isEmpty());
    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    QCOMPARE(disabled.pixelColor(1, 1), kDisabled);
    // Disabled, the caption switches from white to the disabled caption colour and the face to the
    // disabled colour.
    QVERIFY(boxOf(disabled, Qt::white).isEmpty());
    QVERIFY(!boxOf(disabled, Qt::red).isEmpty());
}

void CBtnClrTest::keyboardFocusShowsAsADottedRectangle() {
    Dialog dialog;
    QVERIFY(QTest::qWaitForWindowExposed(&dialog.window));
    CBtnClr* button = dialog.button;
    // The other button takes focus first, so there is no focus rectangle yet; Tab from it moves
    // focus to the colour button.
    auto* other = new QPushButton(QStringLiteral("other"), &dialog.window);
    other->show();
    other->setFocus();
    QVERIFY(boxOf(button->grab().toImage(), Qt::black).isEmpty());
    QTest::keyClick(&dialog.window, Qt::Key_Tab);
    // Waits, as the focus change may need event processing.
    QTRY_VERIFY(button->hasFocus());
    const QRect dots = boxOf(button->grab().toImage(), Qt::black);
    // The black dots span the button inset by 4 pixels on each side, from (4, 4) to (195, 95).
    QCOMPARE(dots, button->rect().adjusted(4, 4, -4, -4));
}

void CBtnClrTest::captionPlacement_data() {
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("captionTop");
    // Where the caption's ink may start and end in a 200 x 100 button; -1: not checked.
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("top");

    // Each row gives the placement, the caption top, and where the ink must start: 15 pixels in
    // from the top corners, 10 from the left and 70 from the top at the bottom, or at the caption
    // top when it is nonzero.
    QTest::newRow("1 top left") << 1 << 0 << 15 << -1 << 15;
    QTest::newRow("2 top right") << 2 << 0 << -1 << 185 << 15;
    QTest::newRow("3 bottom left") << 3 << 0 << 10 << -1 << 70;
    QTest::newRow("3 bottom left, band 50") << 3 << 50 << 10 << -1 << 50;
    QTest::newRow("4 bottom right") << 4 << 0 << -1 << 185 << 70;
    QTest::newRow("5 below top") << 5 << 8 << -1 << -1 << 8;
}

void CBtnClrTest::captionPlacement() {
    QFETCH(int, placement);
    QFETCH(int, captionTop);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, top);

    Dialog dialog;
    CBtnClr* button = dialog.button;
    // A black face leaves the white caption as the only pixels boxOf matches.
    button->setFaceColour(Qt::black);
    button->setCaption(QStringLiteral("Wide Mg"));
    button->setCaptionColour(Qt::white);
    button->setCaptionPointSize(12);
    button->setCaptionPlacement(static_cast<CBtnClr::Placement>(placement));
    button->setCaptionTop(captionTop);

    const QRect ink = boxOf(button->grab().toImage(), Qt::white);
    QVERIFY(!ink.isEmpty());
    const QString where = QStringLiteral("ink at %1,%2 to %3,%4")
                              .arg(ink.left()).arg(ink.top()).arg(ink.right()).arg(ink.bottom());
    // Glyphs start a little inside their text box: allow a few pixels of bearing and ascent.
    if (left >= 0)
        QVERIFY2(ink.left() >= left && ink.left() <= left + 4, qPrintable(where));
    // The right bound is inclusive: ink may end anywhere from 4 pixels left of it up to it.
    if (right >= 0)
        QVERIFY2(ink.right() <= right && ink.right() >= right - 4, qPrintable(where));
    // Allows up to 7 pixels of ascent above the glyphs' first ink.
    QVERIFY2(ink.top() >= top && ink.top() <= top + 7, qPrintable(where));
    // Placement 5 must centre the caption: its ink centre within 3 of x 100, the middle of the
    // 200-wide button.
    if (placement == 5)
        QVERIFY2(qAbs(ink.center().x() - 100) <= 3, qPrintable(where));
}

VESK_CONTROLS_TEST_MAIN(CBtnClrTest)
#include "CBtnClrTest.moc"
