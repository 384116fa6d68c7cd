/*
 * Computes the home header's button rectangles from right to left, all 16 pixels high at y 5 and
 * each as wide as a linear function of its caption length, and picks the page font's point size
 * from the screen's dpi.
 */
#include "shell/HomeLayout.h"

namespace vesk::shell {
namespace {
constexpr int kRightEdge = 1010;
constexpr int kTop = 5;
constexpr int kHeight = 16;

QRect endingAt(int right, int width) { return QRect(right - width, kTop, width, kHeight); }
}  // namespace

HeaderLayout homeHeaderLayout(int helpLength, int faqLength, int settingsLength, int cloudLength) {
    HeaderLayout layout;
    layout.help = endingAt(kRightEdge, 8 * helpLength + 24);
    layout.faq = endingAt(layout.help.left() - 20, 10 * faqLength + 16);
    // Settings ends where FAQ ends, so it takes FAQ's slot. For example, a Help caption of 4
    // characters gives Help 56 wide ending at 1010 (left edge 954), so FAQ ends at 934.
    layout.settings = endingAt(layout.faq.x() + layout.faq.width(), 8 * settingsLength + 20);
    layout.cloud = endingAt(layout.settings.left() - 20, 6 * cloudLength + 16);
    return layout;
}

int pageFontPointSize(int dpi) { return dpi == 120 ? 9 : 10; }

}  // namespace vesk::shell
