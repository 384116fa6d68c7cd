#pragma once

#include <QAbstractButton>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <vector>

namespace vesk::shell {

// The program's picture button: paints one of four pictures (normal, hover, pressed, disabled) at
// (0, 0) and draws its caption over or beside it. The page gives it a fixed rectangle. It takes the
// keyboard focus (Tab), shows it with a dotted rectangle, and Space or Enter presses it. The second
// press of a double-click is not a second click: a page that a click replaced must not pass it on
// to the button that took the same place.
class CXCmdBtn : public QAbstractButton {
    Q_OBJECT
public:
    CXCmdBtn(quint32 id, QWidget* parent);

    quint32 id() const { return m_id; }
    quint16 commandId() const { return static_cast<quint16>(m_id & 0xFFFFu); }

    void setImages(quint32 normal, quint32 hover, quint32 pressed, quint32 disabled);
    void setCaption(const QString& caption);
    void setSubCaption(const QString& subCaption);
    void setDarkText(bool dark);
    void setNotifyParent(bool notify);
    void EnableButton(bool enable);

    bool hovering() const { return m_hovering; }
    QString caption() const { return m_caption; }
    QString subCaption() const { return m_subCaption; }

    // Number (low 16 bits) of the picture that the current state shows.
    quint32 currentImage() const;

    struct CaptionPiece {
        QString text;
        QRectF rect;
        double pointSize;
        QString face;
        QRgb colour;
    };
    // Where and how the texts are drawn for a picture of the given size at `dpi` (120 dpi takes the
    // smaller "large font" sizes). Empty texts are left out.
    std::vector<CaptionPiece> captionLayout(int pictureWidth, int pictureHeight, int dpi) const;

    // The width the button needs for its caption at the caption's own size: a 104-pixel face grows
    // for a long translation (its picture is stretched in the middle); never less than the picture.
    int captionFitWidth() const;

    // Where the focus rectangle is drawn; by default one pixel inside the button's edge.
    void setFocusFrame(const QRect& frame) { m_focusFrame = frame; update(); }
    QRect focusFrame() const { return m_focusFrame.isValid() ? m_focusFrame : rect().adjusted(1, 1, -2, -2); }

    // Clears the hover look; the host calls it when the pointer has left (see relayHoverReset).
    void resetHover();

    QSize sizeHint() const override;

signals:
    void command(quint16 commandId);
    // Only with notifyParent.
    void hoverStarted(quint32 id);
    void hoverEnded(quint32 id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    quint32 m_id;
    quint32 m_imageNormal = 0;
    quint32 m_imageHover = 0;
    quint32 m_imagePressed = 0;
    quint32 m_imageDisabled = 0;
    QString m_caption;
    QString m_subCaption;
    bool m_darkText = false;
    bool m_notifyParent = false;
    bool m_disabledLook = false;
    bool m_hovering = false;
    QRect m_focusFrame;
};

// A host's answer to hoverEnded: finds its descendant button whose whole id is `id` and clears its
// hover look.
void relayHoverReset(QWidget* host, quint32 id);

}  // namespace vesk::shell
