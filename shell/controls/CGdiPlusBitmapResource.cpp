#include "shell/controls/CGdiPlusBitmapResource.h"

namespace vesk::shell {

QString CGdiPlusBitmapResource::resourcePath(quint32 number) {
    return QStringLiteral(":/png/%1").arg(number & 0xFFFFu);
}

bool CGdiPlusBitmapResource::Load(quint32 number) {
    m_pixmap = QPixmap();
    // QPixmap::load keeps decoded pictures in QPixmapCache, so loading at every paint is cheap.
    if (!m_pixmap.load(resourcePath(number), "PNG"))
        m_pixmap = QPixmap();
    return isLoaded();
}

}  // namespace vesk::shell
