/*
 * Shows the modal about box: a fixed-size frameless dialog with a scaled logo, the build's version
 * line, an OK and a close button and four clickable web links. The constructor builds every child
 * control up front, while the dim overlay over the owning window is made lazily on first show.
 * From then on it is shown on each show, moved when the dialog is reactivated, hidden in done()
 * and deleted with the dialog. Painting draws only the background, border, logo and version text;
 * the buttons and links paint themselves.
 */
#include "shell/CAboutDlg.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "config/TextLookup.h"
#include "shell/WebAddresses.h"
#include "shell/controls/CBtnClr.h"
#include "shell/controls/CParentWindowOverlay.h"

#ifndef VESK_VERSION_MAJOR
#define VESK_VERSION_MAJOR 1
#define VESK_VERSION_MINOR 0
#define VESK_VERSION_PATCH 0
#define VESK_VERSION_TWEAK 0
#endif

namespace vesk::shell {

namespace {

constexpr QSize kDialogSize(530, 300);
constexpr quint32 kLogoPicture = 63557;
constexpr quint8 kOverlayOpacity = 180;
QString text(const config::Texts& texts, const char* key, const char* fallback) {
    return QString::fromStdString(texts.get(key, fallback));
}

}  // namespace

CAboutDlg::CAboutDlg(config::Texts texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_texts(std::move(texts)) {
    setModal(true);
    setFixedSize(kDialogSize);
    setWindowTitle(text(m_texts, "IDS_ABOUT", "About"));

    // A picture that fails to load only turns off logo drawing in paintEvent.
    m_logoLoaded = m_logo.Load(kLogoPicture);

    m_font = QFont(QStringLiteral("Segoe UI"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setWeight(QFont::Normal);
    // Converts 10 points to pixels at the widget's DPI, rounded to nearest by adding half of 72
    // before the integer division: at 96 DPI, (960 + 36) / 72 = 13 pixels.
    m_font.setPixelSize((10 * logicalDpiY() + 36) / 72);

    m_versionText = programVersionText();

    const QRect client = rect();
    m_ok = new CBtnClr(this);
    m_ok->setObjectName(QStringLiteral("ok"));
    // Anchored 20 pixels in from the bottom-right corner: on the 530 x 300 client it lands at
    // (400, 250) and spans to (510, 280).
    m_ok->setGeometry(QRect(QPoint(client.right() + 1 - 130, client.bottom() + 1 - 50), QSize(110, 30)));
    m_ok->setCaption(text(m_texts, "IDS_OK", "OK"));
    m_ok->setFaceColour(QColor(14, 97, 123));
    m_ok->setHoverFrameColour(QColor(33, 150, 243));
    m_ok->setDisabledColour(QColor(141, 141, 141));
    m_ok->setCaptionColour(Qt::white);
    m_ok->setCaptionPointSize(9);
    m_ok->setCaptionPlacement(CBtnClr::Placement::BelowTop);
    m_ok->setCaptionTop(8);
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);

    m_close = new QPushButton(QStringLiteral("X"), this);
    m_close->setObjectName(QStringLiteral("close"));
    // Placed 10 pixels from the top and right edges: x = 530 - 40 = 490.
    m_close->setGeometry(client.right() + 1 - 40, 10, 30, 30);
    m_close->setFlat(true);
    m_close->setAutoDefault(false);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    addLink(2001, 170, webAddress(QStringLiteral("uninstall")),
            text(m_texts, "IDS_HOW_TO_UNINSTALL", "How to uninstall?"));
    addLink(2002, 195, webAddress(QStringLiteral("eula")), text(m_texts, "IDS_EULA", "EULA"));
    addLink(2003, 220, webAddress(QStringLiteral("privacy")),
            text(m_texts, "IDS_PRIVACY_POLICY", "Privacy Policy"));
    // An empty page name gives the home address, whose host name alone is the link's visible text.
    const QUrl home = webAddress(QString());
    addLink(2004, 245, home, home.host());
}

// QPointer clears itself if the overlay was destroyed elsewhere, so deleting its data() is then a
// no-op delete of null.
CAboutDlg::~CAboutDlg() {
    // The overlay lives among the covered window's children; it goes with this dialog unless that
    // window has already taken it down.
    delete m_overlay.data();
}

QString CAboutDlg::programVersionText() {
    return QStringLiteral("Version %1.%2.%3.%4")
        .arg(VESK_VERSION_MAJOR)
        .arg(VESK_VERSION_MINOR)
        .arg(VESK_VERSION_PATCH)
        .arg(VESK_VERSION_TWEAK);
}

QRectF CAboutDlg::logoRect(QSizeF logoSize) {
    if (logoSize.isEmpty())
        return {};
    // The smaller of the two ratios keeps the aspect ratio while fitting both limits; a 280 x 120
    // logo gives scale 0.5, a 140 x 60 drawing, and the rect (30, 50, 140, 60).
    const double scale = std::min(140.0 / logoSize.width(), 120.0 / logoSize.height());
    const QSizeF drawn = logoSize * scale;
    return {(140.0 - drawn.width()) / 2 + 30, (120.0 - drawn.height()) / 2 + 20, drawn.width(), drawn.height()};
}

QLabel* CAboutDlg::addLink(int id, int top, const QUrl& address, const QString& linkText) {
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("link%1").arg(id));
    link->setGeometry(40, top, 390 - 40, 20);
    link->setTextFormat(Qt::RichText);
    // Both the address and the visible text are HTML-escaped, so characters such as quotes or
    // angle brackets cannot break out of the anchor markup.
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(address.toString(QUrl::FullyEncoded).toHtmlEscaped(), linkText.toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFocusPolicy(Qt::TabFocus);
    // With external opening off, clicks reach linkActivated and are opened by the handler below.
    link->setOpenExternalLinks(false);
    // A page that cannot be opened is not reported.
    connect(link, &QLabel::linkActivated, this, [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
    return link;
}

void CAboutDlg::done(int result) {
    // Hiding here covers OK, the close button, Enter and Escape alike, since every way out passes
    // through done().
    if (m_overlay != nullptr)
        m_overlay->Hide();
    QDialog::done(result);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The overlay is created at most once per dialog and covers the parent's top-level window, not
    // the parent widget itself.
    if (m_overlay == nullptr && parentWidget() != nullptr) {
        auto* overlay = new CParentWindowOverlay();
        if (overlay->Create(parentWidget()->window(), kOverlayOpacity))
            m_overlay = overlay;
        else
            delete overlay;  // the frame simply stays undimmed
    }
    if (m_overlay != nullptr)
        m_overlay->Show();
}

void CAboutDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Re-fits the overlay to the covered window each time the dialog becomes active again, in case
    // that window moved or resized meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_overlay != nullptr)
        m_overlay->Reposition();
}

void CAboutDlg::keyPressEvent(QKeyEvent* event) {
    // Enter is the OK command even though no button holds the default.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CAboutDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(220, 220, 220));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    if (m_logoLoaded) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(logoRect(m_logo.pixmap().size()), m_logo.pixmap(), QRectF(m_logo.pixmap().rect()));
    }

    painter.setFont(m_font);
    painter.setPen(Qt::black);
    // The version line sits at (40, 140), 40 pixels from each side, and is one font line tall.
    painter.drawText(QRect(40, 140, width() - 80, QFontMetrics(m_font).height()), Qt::AlignLeft | Qt::AlignTop,
                     m_versionText);
}

}  // namespace vesk::shell
