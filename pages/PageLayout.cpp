#include "pages/PageLayout.h"

namespace vesk::pages {

QRect selection::frameRect(QSize client) {
    // The right edge is the client width less 55.5, truncated.
    return edges(59, 75, client.width() - 56, client.height() - 74);
}

QRect selection::linkButtonRect(int index, QSize client) {
    return QRect(15 + 36 * index, client.height() - 22 - 16, 16, 16);
}

QRect confirmation::proceedRect(QSize client) {
    return edges(client.width() - 224, client.height() - 36, client.width() - 120, client.height() - 10);
}

QRect confirmation::cancelRect(QSize client) {
    return edges(client.width() - 114, client.height() - 36, client.width() - 10, client.height() - 10);
}

QString elapsedText(std::uint64_t seconds) {
    const std::uint64_t withinDay = seconds % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(withinDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(withinDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(withinDay % 60, 2, 10, QLatin1Char('0'));
}

int confirmation::fontPointSize(int dpi) { return dpi >= 120 ? 8 : 10; }

}  // namespace vesk::pages
