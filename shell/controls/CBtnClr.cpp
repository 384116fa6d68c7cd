/*
 * Colour-filled button painted by hand. Each setter stores one look value (face, hover frame,
 * disabled and caption colours, caption size, placement, top) and repaints. Enter and leave events
 * track hovering. paintEvent draws the face, the hover frame only when its colour is valid, a
 * focus rectangle and the caption. While pressed or checked, it repeats the look of the last
 * unpressed paint.
 */
#include "shell/controls/CBtnClr.h"

#include <QFont>
#include <QPainter>

namespace vesk::shell {

namespace {

// Width of the hover frame; the focus rectangle sits one pixel inside it.
constexpr int kHoverFrame = 3;
// Caption band height for the bottom placements when no positive caption top is set.
constexpr int kBottomBand = 30;

}  // namespace

CBtnClr::CBtnClr(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Quick repeated clicks each count: QWidget turns a double-click into a second press.
}

void CBtnClr::setFaceColour(const QColor& colour) {
    m_face = colour;
    update();
}

void CBtnClr::setHoverFrameColour(const QColor& colour) {
    m_hoverFrame = colour;
    update();
}

void CBtnClr::setDisabledColour(const QColor& colour) {
    m_disabled = colour;
    update();
}

void CBtnClr::setCaption(const QString& caption) {
    m_caption = caption;
    setText(caption);  // for accessibility and shortcuts; painting uses m_caption
    update();
}

void CBtnClr::setCaptionColour(const QColor& colour) {
    m_captionColour = colour;
    update();
}

void CBtnClr::setDisabledCaptionColour(const QColor& colour) {
    m_disabledCaptionColour = colour;
    update();
}

void CBtnClr::setCaptionPointSize(int points) {
    m_captionPoints = points;
    update();
}

void CBtnClr::setCaptionPlacement(Placement placement) {
    m_placement = placement;
    update();
}

void CBtnClr::setCaptionTop(int top) {
    m_captionTop = top;
    update();
}

// A toggle is a checkable button, and its checked state is drawn like a press.
void CBtnClr::setToggle(bool toggle) { setCheckable(toggle); }

// The size hint is the current size, so layouts keep the geometry the caller set.
QSize CBtnClr::sizeHint() const { return size(); }

void CBtnClr::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool pressed = isDown() || isChecked();
    const bool disabled = !isEnabled();
    const QRect area = rect();

    auto paintLook = [&](Look look) {
        if (look == Look::Hover && m_hoverFrame.isValid()) {
            painter.fillRect(area, m_hoverFrame);
            // The face is inset 3 pixels on every side, so a 100×40 button shows a 94×34 face at
            // (3,3) inside the frame colour.
            painter.fillRect(area.adjusted(kHoverFrame, kHoverFrame, -kHoverFrame, -kHoverFrame), m_face);
        } else {
            painter.fillRect(area, m_face);
        }
    };

    if (pressed) {
        // The pressed button keeps the look it had when the press began.
        paintLook(m_lastLook);
    } else if (disabled) {
        // Disabled shows a plain fill, without frame or face colour.
        painter.fillRect(area, m_disabled);
    } else if (m_hovering && m_hoverFrame.isValid()) {
        paintLook(Look::Hover);
        // Recording the look here lets a later press keep showing hover or normal.
        m_lastLook = Look::Hover;
    } else {
        paintLook(Look::Normal);
        m_lastLook = Look::Normal;
    }

    if (hasFocus()) {
        // A dotted rectangle inside the hover frame, black dots on a white line, as on the picture
        // buttons.
        const QRect frame = area.adjusted(kHoverFrame + 1, kHoverFrame + 1, -kHoverFrame - 2, -kHoverFrame - 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(frame);
        QPen dots(Qt::black, 0);
        dots.setDashPattern({1, 1});
        painter.setPen(dots);
        painter.drawRect(frame);
    }

    if (m_caption.isEmpty())
        return;

    QFont font(QStringLiteral("Segoe UI"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    // Points become pixels rounded by adding half of 72 before dividing: 9 points at 96 dpi gives
    // (864 + 36) / 72 = 12 pixels. The size is never below 1.
    font.setPixelSize(qMax(1, (m_captionPoints * logicalDpiY() + 36) / 72));
    painter.setFont(font);
    painter.setPen(disabled ? m_disabledCaptionColour : m_captionColour);

    // A positive caption top sets the band height for the bottom placements; otherwise the
    // 30-pixel default applies.
    const int band = m_captionTop > 0 ? m_captionTop : kBottomBand;
    QRect textRect = area;
    int flags = Qt::AlignLeft | Qt::AlignTop;
    switch (m_placement) {
    case Placement::TopLeft:
        textRect.translate(15, 15);
        break;
    case Placement::TopRight:
        textRect.adjust(0, 15, -15, 0);
        flags = Qt::AlignRight | Qt::AlignTop;
        break;
    case Placement::BottomLeft:
        // The band sits at the bottom edge, starting 10 pixels in: a height of 100 with a 30-pixel
        // band starts at y 70.
        textRect = QRect(area.left() + 10, area.bottom() + 1 - band, area.width() - 10, band);
        break;
    case Placement::BottomRight:
        // Right-aligned in the bottom band, 15 pixels from the right edge.
        textRect = QRect(area.left(), area.bottom() + 1 - band, area.width() - 15, band);
        flags = Qt::AlignRight | Qt::AlignTop;
        break;
    case Placement::BelowTop:
        // The caption top is used as given here, even when zero.
        textRect.setTop(m_captionTop);
        flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        break;
    case Placement::Centred:
        flags = Qt::AlignCenter | Qt::TextWordWrap;
        break;
    }
    painter.drawText(textRect, flags, m_caption);
}

void CBtnClr::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The base class handles the event first; hovering then drives the next paint.
    m_hovering = true;
    update();
}

void CBtnClr::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

}  // namespace vesk::shell
