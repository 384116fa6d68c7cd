#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vesk::shell {

// A push button painted in flat colours, with a framed hover look and a caption in one of five
// placements.
class CBtnClr : public QAbstractButton {
    Q_OBJECT
public:
    enum class Placement {
        Centred = 0,      // both ways
        TopLeft = 1,      // 15 right, 15 down
        TopRight = 2,     // 15 in from the right, 15 down
        BottomLeft = 3,   // 10 right, in the bottom band
        BottomRight = 4,  // 15 in from the right, in the bottom band
        BelowTop = 5,     // from the caption top down, centred, wrapped
    };

    explicit CBtnClr(QWidget* parent);

    void setFaceColour(const QColor& colour);
    // An invalid colour (the default) turns the hover look off.
    void setHoverFrameColour(const QColor& colour);
    void setDisabledColour(const QColor& colour);
    void setCaption(const QString& caption);
    void setCaptionColour(const QColor& colour);
    void setDisabledCaptionColour(const QColor& colour);
    void setCaptionPointSize(int points);
    void setCaptionPlacement(Placement placement);
    // Top of the text for BelowTop; the height of the bottom band for BottomLeft/Right when set.
    void setCaptionTop(int top);
    // A toggle button latches its pressed look (checkable).
    void setToggle(bool toggle);

    QString caption() const { return m_caption; }
    bool hovering() const { return m_hovering; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Look { Normal, Hover };

    QColor m_face = Qt::black;
    QColor m_hoverFrame;
    QColor m_disabled = Qt::black;
    QString m_caption;
    QColor m_captionColour = Qt::black;
    QColor m_disabledCaptionColour = Qt::black;
    int m_captionPoints = 12;
    Placement m_placement = Placement::Centred;
    int m_captionTop = 0;
    bool m_hovering = false;
    Look m_lastLook = Look::Normal;
};

}  // namespace vesk::shell
