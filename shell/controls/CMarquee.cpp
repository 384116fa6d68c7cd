/*
 * Builds and paints the non-modal, frameless please-wait dialog at a fixed 584 by 54 pixels. The
 * constructor sizes its font from the vertical logical dpi and adds a progress bar whose empty
 * range runs the busy animation. paintEvent draws the background, a grey border and the text line
 * above the bar. setText and centreOnScreen change the text or the position afterwards.
 */
#include "shell/controls/CMarquee.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

namespace vesk::shell {

namespace {

// One line of text above the bar, wide enough for the longest translation.
constexpr QSize kWindowSize(584, 54);
constexpr QColor kBackground(240, 240, 240);

}  // namespace

CMarquee::CMarquee(const QString& pleaseWaitText, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_text(pleaseWaitText) {
    setModal(false);
    setFixedSize(kWindowSize);
    setWindowTitle(pleaseWaitText);

    // 10 units over 75 dots per inch: a little smaller than 10 points.
    m_font = QFont(QStringLiteral("Segoe UI"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setWeight(QFont::Normal);
    // Rounds to the nearest pixel: at 96 dpi, (960 + 37) / 75 = 13. qMax keeps at least 1 pixel.
    m_font.setPixelSize(qMax(1, (10 * logicalDpiY() + 37) / 75));

    m_progress = new QProgressBar(this);
    // The bar spans x 15 to 572 and y 28 to 44, just below the text line.
    m_progress->setGeometry(15, 28, 572 - 15, 44 - 28);
    m_progress->setRange(0, 0);  // no end: the busy animation
    m_progress->setTextVisible(false);
}

void CMarquee::setText(const QString& pleaseWaitText) {
    m_text = pleaseWaitText;
    setWindowTitle(pleaseWaitText);
    update();
}

void CMarquee::centreOnScreen() {
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void CMarquee::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(m_font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(m_font);
    painter.drawText(QRect(15, 7, width() - 30, metrics.height()), Qt::AlignLeft | Qt::AlignTop, m_text);
}

}  // namespace vesk::shell
