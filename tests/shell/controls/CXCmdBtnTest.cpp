// The picture button: where its captions go, which picture each state shows, the hover relay
// through the host, the command a click or a key reports, and how it shows the keyboard focus.

#include <QSignalSpy>

#include "ControlsTestMain.h"
#include "shell/controls/CGdiPlusBitmapResource.h"
#include "shell/controls/CXCmdBtn.h"

using vesk::shell::CGdiPlusBitmapResource;
using vesk::shell::CXCmdBtn;

namespace {

// Caption colours the layout may return, compared exactly with each piece's colour.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kDisabledBlue = 0xFF4D91B7;

// The blue faces of the main buttons, 104 x 26.
constexpr quint32 kNormal = 63545;
// Expected picture numbers for each state; the tests compare them with currentImage and with
// painted pixels.
constexpr quint32 kHover = 63544;
constexpr quint32 kPressed = 63546;
constexpr quint32 kDisabled = 63547;

// Returns the centre pixel of the picture with this number as loaded by CGdiPlusBitmapResource, or
// 0 if loading fails; the painted button is compared with it.
QRgb pictureCentre(quint32 number) {
    CGdiPlusBitmapResource picture;
    if (!picture.Load(number))
        return 0;
    const QImage image = picture.pixmap().toImage();
    return image.pixel(image.rect().center());
}

// A window with buttons that relays hover ends the way every page does.
struct Host {
    QWidget window;
    CXCmdBtn* buttons[2];

    // Builds two 104 x 26 buttons 120 pixels apart, at x 10 and x 130, all showing the blue faces,
    // and connects each button's hoverEnded to relayHoverReset on the window with the id that
    // ended.
    Host(quint32 firstId, quint32 secondId, bool notify) {
        window.resize(300, 100);
        const quint32 ids[2] = {firstId, secondId};
        for (int i = 0; i < 2; ++i) {
            buttons[i] = new CXCmdBtn(ids[i], &window);
            buttons[i]->setGeometry(10 + 120 * i, 10, 104, 26);
            buttons[i]->setImages(kNormal, kHover, kPressed, kDisabled);
            // With notify off the buttons send neither hover signal, so the relay is never reached
            // (see hoverWithoutNotifyStays).
            buttons[i]->setNotifyParent(notify);
            QObject::connect(buttons[i], &CXCmdBtn::hoverEnded, &window,
                             [this](quint32 id) { vesk::shell::relayHoverReset(&window, id); });
        }
        window.show();
    }

    // Shown, with the pointer resting over the window but off the buttons (a move to where the pointer
    // already is would be dropped, and with it the enter).
    bool ready() {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // (290, 95) is inside the 300 x 100 window but outside both buttons, whose bottom edge is
        // at y 35.
        moveTo(QPoint(290, 95));
        return true;
    }

    // Shown and active, so that the buttons can hold the keyboard focus.
    bool active() {
        if (!ready())
            return false;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Moves the pointer through the window system, so enter and leave come as they do for a person.
    void moveTo(QPoint windowPos) { QTest::mouseMove(window.windowHandle(), windowPos); }
    // For button 0 at (10, 10, 104, 26), QRect::center gives (61, 22).
    void moveOnto(int i) { moveTo(buttons[i]->geometry().center()); }
    // (150, 80) lies below both buttons and in the gap between them, so it ends the hover of
    // either one.
    void moveAway() { moveTo(QPoint(150, 80)); }
};

}  // namespace

class CXCmdBtnTest : public QObject {
    Q_OBJECT

private slots:
    void captionLayout_data();
    void captionLayout();
    void longTranslationsWidenTheFace();
    void pictureByState_data();
    void pictureByState();
    void hoverRelay();
    void hoverWithoutNotifyStays();
    void relayMatchesTheWholeId();
    void clickReportsLowHalfOfId_data();
    void clickReportsLowHalfOfId();
    void numberAboveLowHalfLoadsItsPicture();
    void keyboardReachesAndPressesTheButtons();
    void focusShowsAsADottedRectangle();
};

void CXCmdBtnTest::captionLayout_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("subCaption");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("disabledLook");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("points");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QRectF>("subRect");  // empty: no second text

    // Seven characters falls in the middle group, which takes x 26.
    const QString seven = QStringLiteral("Proceed");
    // The 104 x 26 faces: x by caption length, boundaries 5/6 and 9/10.
    QTest::newRow("face, 7 chars") << 104 << 26 << seven << QString() << false << false << 96
                                   << QRectF(26, 5, 200, 16) << 11.0 << kWhite << QRectF();
    QTest::newRow("face, 10 chars") << 104 << 26 << QStringLiteral("Restore it") << QString() << false << false << 96
                                    << QRectF(10, 5, 200, 16) << 11.0 << kWhite << QRectF();
    QTest::newRow("face, 9 chars") << 104 << 26 << QStringLiteral("Image now") << QString() << false << false << 96
                                   << QRectF(26, 5, 200, 16) << 11.0 << kWhite << QRectF();
    QTest::newRow("face, 6 chars") << 104 << 26 << QStringLiteral("Finish") << QString() << false << false << 96
                                   << QRectF(26, 5, 200, 16) << 11.0 << kWhite << QRectF();
    QTest::newRow("face, 5 chars") << 104 << 26 << QStringLiteral("Clone") << QString() << false << false << 96
                                   << QRectF(33, 5, 200, 16) << 11.0 << kWhite << QRectF();
    // Only the point size follows the dpi, from 11 down to 9.5; the rect is in pixels and does not
    // change.
    QTest::newRow("face at 120 dpi") << 104 << 26 << QStringLiteral("Clone") << QString() << false << false << 120
                                     << QRectF(33, 5, 200, 16) << 9.5 << kWhite << QRectF();
    // Width 50 still gets the face layout, while the width 49 row below gets the icon layout, so
    // 50 is the smallest face width.
    QTest::newRow("width 50 is a face") << 50 << 26 << QStringLiteral("Clone") << QString() << false << false << 96
                                        << QRectF(33, 5, 200, 16) << 11.0 << kWhite << QRectF();

    // Tiles: short captions big at the top right of the mark, long ones in the bottom band.
    QTest::newRow("tile, 5 chars") << 359 << 174 << QStringLiteral("Clone") << QString() << false << false << 96
                                   << QRectF(110, 7, 200, 60) << 20.0 << kWhite << QRectF();
    // For a tile, 120 dpi takes the big caption from 20 down to 18.5 points at the same rect.
    QTest::newRow("tile, 5 chars, 120 dpi") << 359 << 174 << QStringLiteral("Clone") << QString() << false << false
                                            << 120 << QRectF(110, 7, 200, 60) << 18.5 << kWhite << QRectF();
    // Eight characters still get the big top right caption; dark text turns it black.
    QTest::newRow("tile, 8 chars, dark") << 174 << 174 << QStringLiteral("Restores") << QString() << true << false
                                         << 96 << QRectF(110, 7, 200, 60) << 20.0 << kBlack << QRectF();
    // Nine characters move into the bottom band, 300 wide at 11 points; on a 174-high tile it
    // starts at y 126, that is 48 above the bottom.
    QTest::newRow("tile, 9 chars, dark") << 174 << 174 << QStringLiteral("Restore a") << QString() << true << false
                                         << 96 << QRectF(15, 126, 300, 60) << 11.0 << kBlack << QRectF();
    // The band is placed from the bottom: 100 high gives y 52, again 48 above the bottom, and 120
    // is already wide enough to count as a tile.
    QTest::newRow("width 120 is a tile") << 120 << 100 << QStringLiteral("Clone a disk") << QString() << false
                                         << false << 96 << QRectF(15, 52, 300, 60) << 11.0 << kWhite << QRectF();

    // Small pictures with the caption beside them.
    QTest::newRow("icon, light") << 16 << 16 << QStringLiteral("Help") << QString() << false << false << 96
                                 << QRectF(20, 2, 120, 16) << 8.0 << kWhite << QRectF();
    // The disabled look keeps the icon rect and size but turns light text blue.
    QTest::newRow("icon, light, disabled look") << 16 << 16 << QStringLiteral("Settings") << QString() << false
                                                << true << 96 << QRectF(20, 2, 120, 16) << 8.0 << kDisabledBlue
                                                << QRectF();
    QTest::newRow("width 49 is an icon") << 49 << 16 << QStringLiteral("Help") << QString() << false << false << 120
                                         << QRectF(20, 2, 120, 16) << 6.5 << kWhite << QRectF();
    // Dark icon captions use a different rect, (25, 0) and 200 wide, and one point more than light
    // ones at 96 dpi.
    QTest::newRow("icon, dark") << 16 << 16 << QStringLiteral("Help") << QString() << true << false << 96
                                << QRectF(25, 0, 200, 16) << 9.0 << kBlack << QRectF();
    // Dark text with the disabled look becomes grey, and at 120 dpi the 9 points drop to 8.
    QTest::newRow("icon, dark, disabled look, 120 dpi") << 16 << 16 << QStringLiteral("Help") << QString() << true
                                                        << true << 120 << QRectF(25, 0, 200, 16) << 8.0 << kGrey
                                                        << QRectF();
    // With a sub caption, the first piece moves to y 0 and turns grey even for dark text; the
    // second piece's x follows the caption, 45 after "Drive" and 60 after "Language", and it
    // shares colour and size.
    QTest::newRow("icon, dark, sub caption") << 16 << 16 << QStringLiteral("Drive") << QStringLiteral("(2)") << true
                                             << false << 96 << QRectF(20, 0, 120, 16) << 8.0 << kGrey
                                             << QRectF(45, 0, 500, 16);
    QTest::newRow("icon, light, sub caption") << 16 << 16 << QStringLiteral("Language") << QStringLiteral("EN")
                                              << false << false << 120 << QRectF(20, 0, 120, 16) << 6.5 << kWhite
                                              << QRectF(60, 0, 500, 16);
}

void CXCmdBtnTest::longTranslationsWidenTheFace() {
    QWidget page;
    CXCmdBtn button(1, &page);
    button.setImages(kNormal, kHover, kPressed, kDisabled);
    button.resize(104, 26);
    // Translations of the 104-pixel buttons: the long ones widen it, at their own point size.
    for (const char* caption : {"Protokoll speichern", "Enregistrer le journal", "Durchsuchen", "Fortfahren", "Abbrechen",
                                "Parcourir...", "Examinar...", "Start", "Fertig"}) {
        button.setCaption(QString::fromUtf8(caption));
        // Only the first piece is used; it gives the face, point size and rect the button lays the
        // caption out with at 96 dpi.
        const CXCmdBtn::CaptionPiece piece = button.captionLayout(104, 26, 96).at(0);
        QFont font(piece.face);
        // The sans serif hint gives a sans substitute when Segoe UI is not installed, so the
        // advance is measured in a comparable face.
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(piece.pointSize);
        const double advance = QFontMetricsF(font).horizontalAdvance(piece.text);
        const int width = button.captionFitWidth();
        QVERIFY2(width >= 104, caption);
        // A caption fits when its left x plus its advance plus 3 pixels of margin is within 104.
        if (piece.rect.x() + advance + 3 <= 104)
            QVERIFY2(width == 104, "a caption that fits keeps the picture's width");
        else
            QVERIFY2(advance + 6 <= width, caption);  // centred, with room on both sides
    }
    // The widened face is painted over its whole width, not left transparent past 104 pixels.
    button.setCaption(QStringLiteral("Protokoll speichern"));
    button.resize(button.captionFitWidth(), 26);
    const QImage shown = button.grab().toImage();
    // x = width - 3 at mid height is past the picture's own 104 pixels; nonzero alpha shows the
    // widened part is painted.
    QVERIFY(qAlpha(shown.pixel(shown.width() - 3, 13)) != 0);

    // A caption longer than the face's 200-pixel text place is drawn on one line to its end,
    // not wrapped onto a second line below the face.
    button.setCaption(QStringLiteral("Unlesbare Sektoren erneut lesen"));
    const CXCmdBtn::CaptionPiece piece = button.captionLayout(104, 26, 96).at(0);
    QFont font(piece.face);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(piece.pointSize);
    const double advance = QFontMetricsF(font).horizontalAdvance(piece.text);
    // The advance is more than 20 pixels beyond the 200-pixel text rect, so a wrapping layout
    // would have to break this caption.
    QVERIFY(advance > piece.rect.width() + 20);
    button.resize(button.captionFitWidth(), 26);
    const QImage wide = button.grab().toImage();
    // The check assumes the caption is centred in the widened face.
    const int textLeft = static_cast<int>((wide.width() - advance) / 2);
    int lightPixels = 0;  // of the caption's last word, past where a wrap would cut it
    // Scans from 5 pixels past where the 200-pixel rect would end, up to the end of the text;
    // white glyph pixels (grey above 200) can be there only if the last word stayed on the line.
    for (int x = textLeft + static_cast<int>(piece.rect.width()) + 5; x < textLeft + static_cast<int>(advance); ++x)
        for (int y = 0; y < wide.height(); ++y)
            if (qGray(wide.pixel(x, y)) > 200) ++lightPixels;
    QVERIFY2(lightPixels > 10, qPrintable(QString::number(lightPixels)));
}

void CXCmdBtnTest::captionLayout() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, caption);
    QFETCH(QString, subCaption);
    QFETCH(bool, dark);
    QFETCH(bool, disabledLook);
    QFETCH(int, dpi);
    QFETCH(QRectF, rect);
    QFETCH(double, points);
    QFETCH(QRgb, colour);
    QFETCH(QRectF, subRect);

    QWidget page;
    CXCmdBtn button(1, &page);
    button.setCaption(caption);
    button.setSubCaption(subCaption);
    button.setDarkText(dark);
    // EnableButton(false) is what selects the disabled look colours in the rows that use it.
    button.EnableButton(!disabledLook);

    const auto pieces = button.captionLayout(width, height, dpi);
    // One piece, or two when the row has a sub caption; an empty subRect in the data marks the
    // single-piece rows.
    QCOMPARE(pieces.size(), std::size_t(subRect.isEmpty() ? 1 : 2));
    QCOMPARE(pieces[0].text, caption);
    QCOMPARE(pieces[0].rect, rect);
    QCOMPARE(pieces[0].pointSize, points);
    QCOMPARE(pieces[0].colour, colour);
    // Every row expects the Segoe UI face, whatever the size or the look.
    QCOMPARE(pieces[0].face, QStringLiteral("Segoe UI"));
    if (!subRect.isEmpty()) {
        QCOMPARE(pieces[1].text, subCaption);
        QCOMPARE(pieces[1].rect, subRect);
        QCOMPARE(pieces[1].pointSize, points);
        QCOMPARE(pieces[1].colour, colour);
    }
}

void CXCmdBtnTest::pictureByState_data() {
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("press");
    QTest::addColumn<int>("disable");  // 0 no, 1 EnableButton(false), 2 setEnabled(false)
    QTest::addColumn<quint32>("expected");

    QTest::newRow("normal") << false << false << 0 << kNormal;
    QTest::newRow("hover") << true << false << 0 << kHover;
    QTest::newRow("pressed") << false << true << 0 << kPressed;
    QTest::newRow("pressed while hovering") << true << true << 0 << kPressed;
    QTest::newRow("EnableButton(false)") << false << false << 1 << kDisabled;
    QTest::newRow("EnableButton(false) while hovering") << true << false << 1 << kDisabled;
    QTest::newRow("setEnabled(false)") << false << false << 2 << kDisabled;
    QTest::newRow("setEnabled(false) while hovering") << true << false << 2 << kDisabled;
}

void CXCmdBtnTest::pictureByState() {
    QFETCH(bool, hover);
    QFETCH(bool, press);
    QFETCH(int, disable);
    QFETCH(quint32, expected);

    // Notify is on, so hover works as it does on a page; the ids have no part in the picture
    // chosen.
    Host host(1112121, 111213, true);
    QVERIFY(host.ready());
    CXCmdBtn* button = host.buttons[0];
    if (hover)
        host.moveOnto(0);
    if (press)
        QTest::mousePress(host.window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    if (disable == 1)
        button->EnableButton(false);
    else if (disable == 2)
        button->setEnabled(false);

    // From the data: pressed beats hover, and either way of disabling beats both.
    QCOMPARE(button->currentImage(), expected);
    // What is painted is that picture, at (0, 0) and at its own size.
    const QImage painted = button->grab().toImage();
    QCOMPARE(painted.size(), QSize(104, 26));
    // The centre pixel must be the picture's own, which shows that the picture is painted
    // unscaled.
    QCOMPARE(painted.pixel(painted.rect().center()), pictureCentre(expected));

    if (press)
        QTest::mouseRelease(host.window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
}

void CXCmdBtnTest::hoverRelay() {
    // 11118 is below 65536, so the id the signals carry cannot be told apart from its low half
    // here; relayMatchesTheWholeId covers the other case.
    Host host(11118, 1119, true);
    QVERIFY(host.ready());
    CXCmdBtn* button = host.buttons[0];
    QSignalSpy started(button, &CXCmdBtn::hoverStarted);
    QSignalSpy ended(button, &CXCmdBtn::hoverEnded);

    host.moveOnto(0);
    QVERIFY(button->hovering());
    QCOMPARE(button->currentImage(), kHover);
    QCOMPARE(started.count(), 1);
    // hoverStarted carries the button's id as its argument.
    QCOMPARE(started.at(0).at(0).value<quint32>(), 11118u);

    host.moveAway();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).value<quint32>(), 11118u);
    // The host's relay has reset the look.
    QVERIFY(!button->hovering());
    QCOMPARE(button->currentImage(), kNormal);
}

void CXCmdBtnTest::hoverWithoutNotifyStays() {
    // With notify off, nothing resets the look once the pointer leaves; the hover look can only
    // end through the relay.
    Host host(1, 2, false);
    QVERIFY(host.ready());
    CXCmdBtn* button = host.buttons[0];
    QSignalSpy started(button, &CXCmdBtn::hoverStarted);
    QSignalSpy ended(button, &CXCmdBtn::hoverEnded);

    host.moveOnto(0);
    host.moveAway();
    QVERIFY(button->hovering());
    QCOMPARE(button->currentImage(), kHover);
    QCOMPARE(started.count(), 0);
    QCOMPARE(ended.count(), 0);
}

void CXCmdBtnTest::relayMatchesTheWholeId() {
    // 111213 and 45677 share their low 16 bits; the relay must pick the button by its whole id.
    Host host(45677, 111213, true);
    QVERIFY(host.ready());
    host.moveOnto(0);
    host.moveOnto(1);  // leaving the first resets it through the relay
    QVERIFY(!host.buttons[0]->hovering());
    QVERIFY(host.buttons[1]->hovering());

    // A reset with the first button's id must leave the second button hovering, although their low
    // halves are equal.
    vesk::shell::relayHoverReset(&host.window, 45677);
    QVERIFY(host.buttons[1]->hovering());
    vesk::shell::relayHoverReset(&host.window, 111213);
    QVERIFY(!host.buttons[1]->hovering());
}

void CXCmdBtnTest::clickReportsLowHalfOfId_data() {
    QTest::addColumn<quint32>("id");
    QTest::addColumn<quint16>("command");
    QTest::newRow("small id") << quint32(11116) << quint16(11116);
    // The reported command is the low 16 bits: 111213 - 65536 = 45677, and 111214 gives 45678.
    QTest::newRow("back button") << quint32(111213) << quint16(45677);
    QTest::newRow("proceed button") << quint32(111214) << quint16(45678);
}

void CXCmdBtnTest::clickReportsLowHalfOfId() {
    QFETCH(quint32, id);
    QFETCH(quint16, command);
    // The second button, id 7, is never clicked.
    Host host(id, 7, true);
    QVERIFY(host.ready());
    CXCmdBtn* button = host.buttons[0];
    QSignalSpy commands(button, &CXCmdBtn::command);

    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).value<quint16>(), command);
    QCOMPARE(button->id(), id);

    // The second press of a double-click is no second click (the page the first one opened may
    // have a button in the same place).
    QTest::mouseDClick(host.window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    // The double-click adds exactly one report, bringing the total to 2.
    QCOMPARE(commands.count(), 2);

    // A disabled button reports nothing.
    button->EnableButton(false);
    // After EnableButton(false) the count stays at 2.
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(commands.count(), 2);
}

void CXCmdBtnTest::numberAboveLowHalfLoadsItsPicture() {
    QWidget page;
    CXCmdBtn button(1, &page);
    button.resize(104, 26);
    // 1112121 = 16 x 65536 + 63545, so its low 16 bits select picture 63545, kNormal, for every
    // state.
    button.setImages(1112121, 1112121, 1112121, 1112121);
    QCOMPARE(button.currentImage(), 63545u);
    const QImage painted = button.grab().toImage();
    QCOMPARE(painted.pixel(painted.rect().center()), pictureCentre(63545));
}

void CXCmdBtnTest::keyboardReachesAndPressesTheButtons() {
    Host host(111213, 111214, true);
    QVERIFY(host.active());
    CXCmdBtn* first = host.buttons[0];
    CXCmdBtn* second = host.buttons[1];
    // The button must accept Tab focus, or the Tab below could not land on it.
    QVERIFY(first->focusPolicy() & Qt::TabFocus);
    first->setFocus(Qt::TabFocusReason);
    QVERIFY(first->hasFocus());
    // Tab moves from the first button to the second, the next one in the focus chain.
    QTest::keyClick(first, Qt::Key_Tab);
    QVERIFY(second->hasFocus());

    QSignalSpy commands(second, &CXCmdBtn::command);
    // Space, Return and Enter each report once, all with 45678, the low half of 111214.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(second, key);
    QCOMPARE(commands.count(), 3);
    for (const QList<QVariant>& reported : commands)
        QCOMPARE(reported.at(0).value<quint16>(), quint16(45678));

    // A disabled button is passed over and reports nothing.
    first->EnableButton(false);
    // The window holds only the two buttons; once the first is disabled, Tab skips it and focus
    // comes back to the second.
    QTest::keyClick(second, Qt::Key_Tab);
    QVERIFY(second->hasFocus());
}

void CXCmdBtnTest::focusShowsAsADottedRectangle() {
    Host host(1, 2, true);
    QVERIFY(host.active());
    CXCmdBtn* button = host.buttons[0];
    const QImage plain = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    QCOMPARE(focused.size(), plain.size());

    // One pixel inside the edge, dark and light dots that show on any picture; the rest unchanged.
    const QRect inner = focused.rect().adjusted(1, 1, -1, -1);
    int dark = 0;
    int light = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const bool onFrame = inner.contains(x, y) && !inner.adjusted(1, 1, -1, -1).contains(x, y);
            const QRgb pixel = focused.pixel(x, y);
            if (!onFrame) {
                // Outside the ring the focused grab must match the plain grab exactly.
                QCOMPARE(pixel, plain.pixel(x, y));
            } else if (qGray(pixel) < 64) {
                ++dark;
            } else if (qGray(pixel) > 192) {
                ++light;
            }
        }
    }
    // For the 104 x 26 buttons, inner is 102 x 24, so the ring holds 2 x (102 + 24) - 4 = 248
    // pixels.
    const int framePixels = 2 * (inner.width() + inner.height()) - 4;
    // Every ring pixel must be clearly dark (grey below 64) or clearly light (above 192), none in
    // between.
    QCOMPARE(dark + light, framePixels);
    // More than a third of each shows that both dark and light dots are drawn.
    QVERIFY(dark > framePixels / 3);
    QVERIFY(light > framePixels / 3);
}

VESK_CONTROLS_TEST_MAIN(CXCmdBtnTest)
#include "CXCmdBtnTest.moc"
