#include "shell/controls/CParentWindowOverlay.h"

#include <QEvent>
#include <QPainter>

namespace vesk::shell {

CParentWindowOverlay::CParentWindowOverlay() : QWidget(nullptr) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

bool CParentWindowOverlay::Create(QWidget* covered, quint8 opacity) {
    if (covered == nullptr || m_covered != nullptr)
        return false;
    m_covered = covered;
    m_opacity = opacity;
    // A child layer rather than a window of its own: it follows the covered window without the
    // window system's help, and stays below any dialog opened over it.
    setParent(covered);
    covered->installEventFilter(this);
    Reposition();
    return true;
}

void CParentWindowOverlay::Reposition() {
    if (m_covered == nullptr)
        return;
    setGeometry(m_covered->rect());
    raise();
}

void CParentWindowOverlay::Show() {
    if (m_covered == nullptr)
        return;
    Reposition();
    show();
}

void CParentWindowOverlay::Hide() {
    if (m_covered != nullptr)
        hide();
}

void CParentWindowOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, m_opacity));
}

bool CParentWindowOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_covered && event->type() == QEvent::Resize)
        Reposition();
    return QWidget::eventFilter(watched, event);
}

}  // namespace vesk::shell
