/*
 * Supplies the pages' screen density and font.
 */
#include "pages/PageFonts.h"

#include <QGuiApplication>
#include <QScreen>

namespace vesk::pages {

int screenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The logical density is rounded to a whole number; 96 is used when there is no screen.
    return screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
}

QFont pageFont(int points, QFont::Weight weight) {
    QFont font(QStringLiteral("Segoe UI"));
    // The sans-serif hint lets Qt choose a similar face where the named one is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

}  // namespace vesk::pages
