#pragma once

#include <QPointer>
#include <QWidget>

namespace vesk::shell {

// Dims a window while a dialog is open over it: a black, semi-transparent layer laid over the whole
// window. Pointer input passes through to the widgets beneath.
class CParentWindowOverlay : public QWidget {
    Q_OBJECT
public:
    CParentWindowOverlay();

    // Lays the overlay over `covered` (which then owns it) at the given opacity (0..255).
    // False when there is no window to cover.
    bool Create(QWidget* covered, quint8 opacity = 180);
    void Reposition();
    void Show();
    void Hide();

    quint8 opacity() const { return m_opacity; }
    QWidget* covered() const { return m_covered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_covered;
    quint8 m_opacity = 180;
};

}  // namespace vesk::shell
