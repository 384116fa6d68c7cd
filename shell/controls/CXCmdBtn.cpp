#include "shell/controls/CXCmdBtn.h"

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "shell/controls/CGdiPlusBitmapResource.h"

namespace vesk::shell {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kDisabledBlue = 0xFF4D91B7;

const QString kFace = QStringLiteral("Segoe UI");
constexpr double kLineHeight = 16;

}  // namespace

CXCmdBtn::CXCmdBtn(quint32 id, QWidget* parent) : QAbstractButton(parent), m_id(id) {
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab so the program can be used without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { emit command(commandId()); });
}

void CXCmdBtn::setImages(quint32 normal, quint32 hover, quint32 pressed, quint32 disabled) {
    m_imageNormal = normal;
    m_imageHover = hover;
    m_imagePressed = pressed;
    m_imageDisabled = disabled;
    update();
}

void CXCmdBtn::setCaption(const QString& caption) {
    m_caption = caption;
    setAccessibleName(caption);
    update();
}

void CXCmdBtn::setSubCaption(const QString& subCaption) {
    m_subCaption = subCaption;
    update();
}

void CXCmdBtn::setDarkText(bool dark) {
    m_darkText = dark;
    update();
}

void CXCmdBtn::setNotifyParent(bool notify) { m_notifyParent = notify; }

void CXCmdBtn::EnableButton(bool enable) {
    m_disabledLook = !enable;
    setEnabled(enable);
    update();
}

quint32 CXCmdBtn::currentImage() const {
    quint32 image = m_imageNormal;
    if (isDown())
        image = m_imagePressed;
    else if (!isEnabled() || m_disabledLook)
        image = m_imageDisabled;
    else if (m_hovering)
        image = m_imageHover;
    return image & 0xFFFFu;
}

std::vector<CXCmdBtn::CaptionPiece> CXCmdBtn::captionLayout(int pictureWidth, int pictureHeight,
                                                           int dpi) const {
    const bool largeFont = dpi == 120;
    const double small = largeFont ? 6.5 : 8;
    const double mid = largeFont ? 9.5 : 11;
    const double big = largeFont ? 18.5 : 20;
    const auto n = m_caption.size();

    std::vector<CaptionPiece> pieces;
    auto add = [&pieces](const QString& text, QRectF rect, double size, QRgb colour) {
        if (!text.isEmpty())
            pieces.push_back({text, rect, size, kFace, colour});
    };

    if (pictureWidth < 50) {
        // Small pictures (header icons) carry their caption beside them.
        const QRectF subRect(5.0 * n + 20, 0, 500, kLineHeight);
        if (m_darkText && !m_subCaption.isEmpty()) {
            add(m_caption, {20, 0, 120, kLineHeight}, small, kGrey);
            add(m_subCaption, subRect, small, kGrey);
        } else if (m_darkText) {
            add(m_caption, {25, 0, 200, kLineHeight}, largeFont ? 8 : 9, m_disabledLook ? kGrey : kBlack);
        } else if (!m_subCaption.isEmpty()) {
            add(m_caption, {20, 0, 120, kLineHeight}, small, kWhite);
            add(m_subCaption, subRect, small, kWhite);
        } else {
            add(m_caption, {20, 2, 120, 16}, small, m_disabledLook ? kDisabledBlue : kWhite);
        }
    } else if (pictureWidth < 120) {
        // Roughly centred on the 104-pixel faces by caption length.
        const double x = n > 9 ? 10 : (n >= 6 ? 26 : 33);
        add(m_caption, {x, 5, 200, 16}, mid, kWhite);
    } else if (n > 8) {
        // Tiles: a long caption goes into the plain band at the bottom of the picture.
        add(m_caption, {15, pictureHeight - 48.0, 300, 60}, mid, m_darkText ? kBlack : kWhite);
    } else {
        add(m_caption, {110, 7, 200, 60}, big, m_darkText ? kBlack : kWhite);
    }
    return pieces;
}

namespace {

QFont captionFont(const QString& face, double pointSize) {
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setPointSizeF(pointSize);
    return font;
}

}  // namespace

namespace {

constexpr double kCaptionMargin = 6;
// A face picture's rounded ends, kept as they are when the face is stretched.
constexpr int kFaceEnd = 8;

bool isFace(int pictureWidth) { return pictureWidth >= 50 && pictureWidth < 120; }

double captionAdvance(const CXCmdBtn::CaptionPiece& piece) {
    return QFontMetricsF(captionFont(piece.face, piece.pointSize)).horizontalAdvance(piece.text);
}

}  // namespace

int CXCmdBtn::captionFitWidth() const {
    CGdiPlusBitmapResource picture;
    const QSize pictureSize = picture.Load(currentImage()) ? picture.pixmap().size() : size();
    if (!isFace(pictureSize.width())) return width();
    int needed = pictureSize.width();
    for (const CaptionPiece& piece : captionLayout(pictureSize.width(), pictureSize.height(), logicalDpiY())) {
        const double centred = captionAdvance(piece) + 2 * kCaptionMargin;
        if (piece.rect.x() + captionAdvance(piece) + kCaptionMargin / 2 > pictureSize.width())
            needed = std::max(needed, static_cast<int>(std::ceil(centred)));
    }
    return needed;
}

void CXCmdBtn::resetHover() {
    m_hovering = false;
    update();
}

QSize CXCmdBtn::sizeHint() const { return size(); }

void CXCmdBtn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CGdiPlusBitmapResource picture;
    QSize pictureSize = size();
    // A face widened for its caption: the picture's ends as they are, its middle stretched.
    const bool widenedFace = [&] {
        // A missing picture leaves the button transparent over its page; the caption is still drawn.
        if (!picture.Load(currentImage())) return false;
        const QPixmap& pixmap = picture.pixmap();
        pictureSize = pixmap.size();
        if (!isFace(pictureSize.width()) || width() <= pictureSize.width()) {
            painter.drawPixmap(0, 0, pixmap);
            return false;
        }
        const int h = pixmap.height();
        const int middle = pictureSize.width() - 2 * kFaceEnd;
        painter.drawPixmap(QRect(0, 0, kFaceEnd, h), pixmap, QRect(0, 0, kFaceEnd, h));
        painter.drawPixmap(QRect(kFaceEnd, 0, width() - 2 * kFaceEnd, h), pixmap, QRect(kFaceEnd, 0, middle, h));
        painter.drawPixmap(QRect(width() - kFaceEnd, 0, kFaceEnd, h), pixmap,
                           QRect(pictureSize.width() - kFaceEnd, 0, kFaceEnd, h));
        return true;
    }();

    painter.setRenderHint(QPainter::TextAntialiasing);
    for (CaptionPiece piece : captionLayout(pictureSize.width(), pictureSize.height(), logicalDpiY())) {
        // A caption that would run past the face's end where its length puts it is centred.
        const double advance = captionAdvance(piece);
        if (widenedFace || (isFace(pictureSize.width()) && piece.rect.x() + advance + kCaptionMargin / 2 > width()))
            piece.rect.moveLeft((width() - advance) / 2);
        // A face's caption is one line: one longer than its place is not wrapped out of sight.
        if (isFace(pictureSize.width()) && piece.rect.width() < advance + 1) piece.rect.setWidth(std::ceil(advance) + 1);
        painter.setFont(captionFont(piece.face, piece.pointSize));
        painter.setPen(QColor::fromRgba(piece.colour));
        painter.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, piece.text);
    }

    if (hasFocus()) {
        // A dotted rectangle one pixel inside the edge, black dots on a white line, so that it
        // shows on the white pages and on the coloured tiles alike.
        const QRect frame = focusFrame();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(frame);
        QPen dots(Qt::black, 0);
        dots.setDashPattern({1, 1});
        painter.setPen(dots);
        painter.drawRect(frame);
    }
}

void CXCmdBtn::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own key; Enter presses a focused button too, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CXCmdBtn::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CXCmdBtn::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    if (m_notifyParent)
        emit hoverStarted(m_id);
    update();
}

void CXCmdBtn::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    // The hover look stays until the host relays the reset; a button that does not notify keeps it
    // (its page gives it one picture for every look).
    if (m_notifyParent)
        emit hoverEnded(m_id);
    update();
}

void relayHoverReset(QWidget* host, quint32 id) {
    if (host == nullptr)
        return;
    for (CXCmdBtn* button : host->findChildren<CXCmdBtn*>()) {
        if (button->id() == id) {
            button->resetHover();
            return;
        }
    }
}

}  // namespace vesk::shell
