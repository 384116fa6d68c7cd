#pragma once

#include <QPixmap>
#include <QtGlobal>

namespace vesk::shell {

// One picture of the program's resources, addressed by its number.
class CGdiPlusBitmapResource {
public:
    // Loads picture ":/png/<n>" where n is the low 16 bits of `number` (control and picture
    // numbers above 65535 name the picture of their low half). Returns false and holds no picture
    // when it is missing or cannot be decoded.
    bool Load(quint32 number);

    bool isLoaded() const { return !m_pixmap.isNull(); }
    const QPixmap& pixmap() const { return m_pixmap; }
    int width() const { return m_pixmap.width(); }
    int height() const { return m_pixmap.height(); }

    static QString resourcePath(quint32 number);

private:
    QPixmap m_pixmap;
};

}  // namespace vesk::shell
