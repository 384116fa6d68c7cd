// Pictures by number: the low 16 bits pick the picture, a missing one fails cleanly, and every
// picture the buttons and the about dialog are given exists at the size their layout assumes.

#include "ControlsTestMain.h"
#include "shell/controls/CGdiPlusBitmapResource.h"

using vesk::shell::CGdiPlusBitmapResource;

class PictureResourceTest : public QObject {
    Q_OBJECT

private slots:
    void lowHalfOfNumberNamesThePicture_data();
    void lowHalfOfNumberNamesThePicture();
    void missingPictureFails();
    void everyPictureInUseResolves_data();
    void everyPictureInUseResolves();
};

// Rows pair a number with what its low 16 bits give. 1112121 is 0x10F839, and dropping the upper
// half leaves 0xF839, which is 63545; 1112108 leaves 63532 the same way. A number already below
// 65536 must map to itself.
void PictureResourceTest::lowHalfOfNumberNamesThePicture_data() {
    QTest::addColumn<quint32>("number");
    QTest::addColumn<quint32>("picture");
    QTest::newRow("main button face") << quint32(1112121) << quint32(63545);
    QTest::newRow("clone tile, hover") << quint32(1112108) << quint32(63532);
    QTest::newRow("already low") << quint32(63557) << quint32(63557);
}

void PictureResourceTest::lowHalfOfNumberNamesThePicture() {
    QFETCH(quint32, number);
    QFETCH(quint32, picture);
    CGdiPlusBitmapResource byNumber;
    CGdiPlusBitmapResource direct;
    QVERIFY(byNumber.Load(number));
    QVERIFY(direct.Load(picture));
    // QPixmap has no equality operator, so both are turned into QImage, which compares size,
    // format and pixels.
    QCOMPARE(byNumber.pixmap().toImage(), direct.pixmap().toImage());
}

void PictureResourceTest::missingPictureFails() {
    CGdiPlusBitmapResource picture;
    QVERIFY(picture.Load(63545));
    // A failed load drops what was held before.
    QVERIFY(!picture.Load(12345));
    QVERIFY(!picture.isLoaded());
    QVERIFY(picture.pixmap().isNull());
    // Number 0 must fail too, here on an object whose previous load already failed.
    QVERIFY(!picture.Load(0));
}

void PictureResourceTest::everyPictureInUseResolves_data() {
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QSize>("size");
    // Pictures sharing a role share one named size, and the one-off sizes are written inline in
    // the table.
    const QSize tile(359, 174);
    const QSize square(174, 174);
    const QSize face(104, 26);
    const QSize back(32, 31);
    const QSize icon(16, 16);
    const std::pair<quint32, QSize> pictures[] = {
        {63533, tile},   {63532, tile},   {63534, tile},   {63536, square}, {63535, square}, {63537, square},
        {63539, square}, {63538, square}, {63540, square}, {63545, face},   {63544, face},   {63546, face},
        {63547, face},   {63553, face},   {63552, face},   {63554, face},   {63551, face},   {63542, back},
        {63541, back},   {63543, back},   {1119, back},    {63549, {32, 32}}, {63548, {32, 32}}, {63550, {32, 32}},
        {63529, {196, 56}}, {63557, {196, 56}}, {11252, icon}, {63527, icon}, {63530, icon}, {22260, icon},
        {50085, icon},   {11275, icon},   {1276, icon},    {11277, icon},
    };
    // Each row is named by its number, so a failing row names the missing or wrong-sized picture.
    for (const auto& [number, size] : pictures)
        QTest::addRow("%u", number) << number << size;
}

void PictureResourceTest::everyPictureInUseResolves() {
    QFETCH(quint32, number);
    QFETCH(QSize, size);
    CGdiPlusBitmapResource picture;
    QVERIFY(picture.Load(number));
    // A successful load alone would pass a picture of the wrong size; this comparison catches
    // that.
    QCOMPARE(picture.pixmap().size(), size);
}

VESK_CONTROLS_TEST_MAIN(PictureResourceTest)
#include "PictureResourceTest.moc"
