// The about dialog: the version it shows and where, the logo's placement, its links, its texts from
// the language file, and the dimming of the window behind it for exactly as long as it is open.

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include "ControlsTestMain.h"
#include "shell/CAboutDlg.h"
#include "shell/controls/CBtnClr.h"
#include "shell/controls/CParentWindowOverlay.h"

using vesk::shell::CAboutDlg;
using vesk::shell::CBtnClr;
using vesk::shell::CParentWindowOverlay;

namespace {

// A pixel counts as ink when its grey level is below 200, so the white background and faint
// anti-aliased edges are left out.
bool isInk(QRgb pixel) { return qGray(pixel) < 200; }

// Bounding box of the non-white pixels inside `area`.
QRect inkBox(const QImage& image, const QRect& area) {
    // Starts as a null rectangle and grows by uniting 1 x 1 rectangles; if the area holds no ink
    // it stays null, so isEmpty() is true.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isInk(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The main window and the page the dialog is opened from.
struct Frame {
    QWidget window;
    QWidget* page;
    Frame() {
        window.resize(1018, 550);
        // The page is a child of the window and fills it, so the dialog's parent is not the
        // top-level window itself.
        page = new QWidget(&window);
        page->setGeometry(window.rect());
        window.show();
    }
    // Searches every descendant of the main window, so an overlay left behind anywhere under it
    // would still be found.
    QList<CParentWindowOverlay*> overlays() const { return window.findChildren<CParentWindowOverlay*>(); }
};

}  // namespace

class CAboutDlgTest : public QObject {
    Q_OBJECT

public slots:
    // Once initTestCase registers this object, every https URL given to QDesktopServices comes
    // here, so link clicks are recorded and no browser starts.
    void openUrl(const QUrl& url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void versionText();
    void logoRect_data();
    void logoRect();
    void paintsLogoAndVersionInPlace();
    void endingHidesTheOverlayFirst_data();
    void endingHidesTheOverlayFirst();
    void withoutParentNoOverlay();
    void linksOpenTheirPages_data();
    void linksOpenTheirPages();
    void textsComeFromTheLanguageFile();
    void screenshot();

private:
    // URLs received by openUrl, in order; linksOpenTheirPages clears it before its click.
    QList<QUrl> m_opened;
};

void CAboutDlgTest::initTestCase() {
    // The slot is named by string, so openUrl must stay a public slot that takes a const QUrl&.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

// Removes the handler so it does not outlive this test object.
void CAboutDlgTest::cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

void CAboutDlgTest::versionText() {
    CAboutDlg dialog(vesk::config::Texts(), nullptr);
    QCOMPARE(dialog.versionText(), QStringLiteral("Version " VESK_EXPECTED_VERSION));
    QCOMPARE(CAboutDlg::programVersionText(), QStringLiteral("Version 1.0.0.0"));
}

void CAboutDlgTest::logoRect_data() {
    QTest::addColumn<QSizeF>("logo");
    QTest::addColumn<QRectF>("drawn");
    // Every row fits a logo, aspect kept, into a 140 x 120 area centred on (100, 80): 196 x 56
    // scales by min(140/196, 120/56) = 0.714 to 140 x 40 at top 80 - 20 = 60; 60 x 120 scales by 1
    // and sits at (70, 20); 35 x 10 is enlarged 4 times.
    QTest::newRow("the 196 x 56 logo") << QSizeF(196, 56) << QRectF(30, 60, 140, 40);
    QTest::newRow("wider, limited by width") << QSizeF(280, 56) << QRectF(30, 66, 140, 28);
    QTest::newRow("tall, limited by height") << QSizeF(60, 120) << QRectF(70, 20, 60, 120);
    QTest::newRow("small, enlarged") << QSizeF(35, 10) << QRectF(30, 60, 140, 40);
    // A zero width gives a null rectangle, so nothing is drawn.
    QTest::newRow("empty") << QSizeF(0, 56) << QRectF();
}

void CAboutDlgTest::logoRect() {
    QFETCH(QSizeF, logo);
    QFETCH(QRectF, drawn);
    QCOMPARE(CAboutDlg::logoRect(logo), drawn);
}

void CAboutDlgTest::paintsLogoAndVersionInPlace() {
    CAboutDlg dialog(vesk::config::Texts(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.size(), QSize(530, 300));

    // The logo's own ink, scaled by 140 / 196 and moved to (30, 60).
    QImage logoOnWhite(196, 56, QImage::Format_RGB32);
    // Painting the logo onto white turns its transparent pixels white, so inkBox finds only its
    // drawn part, as it appears on the dialog.
    logoOnWhite.fill(Qt::white);
    {
        QPainter painter(&logoOnWhite);
        painter.drawImage(0, 0, QImage(QStringLiteral(":/png/63557")));
    }
    // The ink box is in logo pixels; each corner is then mapped with the 140/196 scale and the
    // (30, 60) offset from the first logoRect row, e.g. a left edge of 10 lands at qRound(30 +
    // 7.14) = 37.
    const QRect source = inkBox(logoOnWhite, logoOnWhite.rect());
    const double scale = 140.0 / 196.0;
    const QRect expected(QPoint(qRound(30 + source.left() * scale), qRound(60 + source.top() * scale)),
                         QPoint(qRound(30 + source.right() * scale), qRound(60 + source.bottom() * scale)));
    // Leaves the outer two pixel rows and columns out of the search and stops at y 131, above the
    // strip searched for the version text.
    const QRect logo = inkBox(image, QRect(2, 2, 300, 130));
    // A tolerance of 2 pixels covers rounding and the smoothing of the scaled image.
    auto near = [](int a, int b) { return qAbs(a - b) <= 2; };
    QVERIFY2(near(logo.left(), expected.left()) && near(logo.top(), expected.top()) &&
                 near(logo.right(), expected.right()) && near(logo.bottom(), expected.bottom()),
             qPrintable(QStringLiteral("logo ink %1,%2 to %3,%4; expected %5,%6 to %7,%8")
                            .arg(logo.left()).arg(logo.top()).arg(logo.right()).arg(logo.bottom())
                            .arg(expected.left()).arg(expected.top()).arg(expected.right()).arg(expected.bottom())));

    // The version text starts at (40, 140).
    const QRect version = inkBox(image, QRect(2, 132, 400, 30));
    // Allows 3 pixels of side bearing and 6 pixels above the glyphs; a width above 60 shows that a
    // line of text was drawn, not a single stray mark.
    QVERIFY2(version.left() >= 40 && version.left() <= 43 && version.top() >= 140 && version.top() <= 146 &&
                 version.width() > 60,
             qPrintable(QStringLiteral("version ink %1,%2 %3x%4").arg(version.x()).arg(version.y()).arg(version.width()).arg(version.height())));
}

void CAboutDlgTest::endingHidesTheOverlayFirst_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    // "close" and "ok" are object names of the dialog's buttons, looked up with findChild in the
    // test.
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("X button") << "close" << int(QDialog::Rejected);
    QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
    QTest::newRow("Enter") << "enter" << int(QDialog::Accepted);
}

void CAboutDlgTest::endingHidesTheOverlayFirst() {
    QFETCH(QString, how);
    QFETCH(int, result);

    Frame frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame.window));
    // Created on the heap so it can be deleted explicitly and the removal of its overlay checked;
    // its parent is the page, so reaching the main window means climbing past it.
    auto* dialog = new CAboutDlg(vesk::config::Texts(), frame.page);
    // Starts true, so the test fails if finished is never emitted.
    bool overlayShownAtEnd = true;
    int finishedWith = -1;
    // Records the overlay's visibility at the moment finished fires, which is where it must
    // already be hidden.
    connect(dialog, &QDialog::finished, dialog, [&](int code) {
        overlayShownAtEnd = dialog->overlay() != nullptr && dialog->overlay()->isVisible();
        finishedWith = code;
    });

    // open() shows the dialog window-modally and returns at once, unlike exec(), so the test can
    // go on to drive it.
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The whole main window is dimmed, not only the page.
    QVERIFY(dialog->overlay() != nullptr);
    QVERIFY(dialog->overlay()->isVisible());
    QCOMPARE(dialog->overlay()->parentWidget(), &frame.window);
    QCOMPARE(dialog->overlay()->geometry(), frame.window.rect());
    QCOMPARE(int(dialog->overlay()->opacity()), 180);

    if (how == "escape")
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == "enter")
        QTest::keyClick(dialog, Qt::Key_Return);
    else
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(how), Qt::LeftButton);

    // Checked right after the key or click, so finishing must happen without further event
    // processing.
    QCOMPARE(finishedWith, result);
    QVERIFY(!overlayShownAtEnd);
    QVERIFY(!dialog->isVisible());

    delete dialog;
    // Deleting the dialog must also take its overlay off the main window.
    QVERIFY(frame.overlays().isEmpty());
}

void CAboutDlgTest::withoutParentNoOverlay() {
    CAboutDlg dialog(vesk::config::Texts(), nullptr);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no parent there is no window to dim, yet Escape still closes the dialog.
    QVERIFY(dialog.overlay() == nullptr);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void CAboutDlgTest::linksOpenTheirPages_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<int>("top");
    // Each row holds the label's object name, its link text, the URL openUrl must receive, and its
    // top; the labels sit 25 pixels apart from y 170.
    QTest::newRow("2001") << "link2001" << "How to uninstall?" << QUrl("https://www.veskplenmar.org/uninstall") << 170;
    QTest::newRow("2002") << "link2002" << "EULA" << QUrl("https://www.veskplenmar.org/eula") << 195;
    QTest::newRow("2003") << "link2003" << "Privacy Policy" << QUrl("https://www.veskplenmar.org/privacy") << 220;
    QTest::newRow("2004") << "link2004" << "www.veskplenmar.org" << QUrl("https://www.veskplenmar.org/") << 245;
}

void CAboutDlgTest::linksOpenTheirPages() {
    QFETCH(QString, link);
    QFETCH(QString, text);
    QFETCH(QUrl, address);
    QFETCH(int, top);

    CAboutDlg dialog(vesk::config::Texts(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* label = dialog.findChild<QLabel*>(link);
    QVERIFY(label != nullptr);
    QCOMPARE(label->geometry(), QRect(40, top, 350, 20));
    // The label holds rich text, so the expected link text is HTML-escaped and looked for just
    // before the closing anchor tag.
    QVERIFY(label->text().contains(QStringLiteral(">%1</a>").arg(text.toHtmlEscaped())));

    m_opened.clear();
    // Four pixels in and halfway down lands on the first letters of the link, not on empty label
    // space.
    const QPoint onText = label->mapTo(&dialog, QPoint(4, label->height() / 2));
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, onText);
    QCOMPARE(m_opened, QList<QUrl>{address});
    // Following a link must leave the dialog open.
    QVERIFY(dialog.isVisible());
}

void CAboutDlgTest::textsComeFromTheLanguageFile() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("German.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A minimal language file with one section and only two keys.
    file.write("[Vesk Trevane]\nIDS_OK=Okay\nIDS_EULA=Lizenz\n");
    file.close();

    // Texts is built from the file's path; the other tests use the default Texts, which yield the
    // English strings they expect.
    CAboutDlg dialog(vesk::config::Texts(path.toStdString()), nullptr);
    QCOMPARE(dialog.findChild<CBtnClr*>(QStringLiteral("ok"))->caption(), QStringLiteral("Okay"));
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("link2002"))->text().contains(QStringLiteral(">Lizenz</a>")));
    // Keys the file lacks keep their English text.
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("link2003"))->text().contains(QStringLiteral(">Privacy Policy</a>")));
}

void CAboutDlgTest::screenshot() {
    Frame frame;
    CAboutDlg dialog(vesk::config::Texts(), frame.page);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // mkpath also succeeds when the folder already exists.
    QVERIFY(QDir().mkpath(QStringLiteral(VESK_SCREENSHOT_DIR)));
    const QString path = QStringLiteral(VESK_SCREENSHOT_DIR "/about.png");
    QVERIFY(dialog.grab().save(path));
    QCOMPARE(QImage(path).size(), QSize(530, 300));
    // Closes the window-modal dialog; declared after frame, it is destroyed before its parent.
    dialog.reject();
}

VESK_CONTROLS_TEST_MAIN(CAboutDlgTest)
#include "CAboutDlgTest.moc"
