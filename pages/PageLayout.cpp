/*
 * Works out the rectangles of controls that depend on the size of the client area.
 */
#include "pages/PageLayout.h"

namespace vesk::pages {

QRect selection::frameRect(QSize client) {
    // The right edge is the client width less 55.5, truncated.
    return edges(59, 75, client.width() - 56, client.height() - 74);
}

QRect selection::linkButtonRect(int index, QSize client) {
    // Buttons are 16 by 16 and 36 pixels apart from x = 15, with their top edge 38 pixels above
    // the bottom; index 2 starts at x = 87.
    return QRect(15 + 36 * index, client.height() - 22 - 16, 16, 16);
}

QRect confirmation::proceedRect(QSize client) {
    // This span is 104 pixels wide and ends 6 pixels before the cancel button, which is also 104
    // wide and ends 10 from the right edge.
    return edges(client.width() - 224, client.height() - 36, client.width() - 120, client.height() - 10);
}

QRect confirmation::cancelRect(QSize client) {
    return edges(client.width() - 114, client.height() - 36, client.width() - 10, client.height() - 10);
}

// Screens of 120 dpi and above get 8-point text; lower densities get 10.
int confirmation::fontPointSize(int dpi) { return dpi >= 120 ? 8 : 10; }

}  // namespace vesk::pages
