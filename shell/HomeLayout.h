#pragma once

#include <QRect>

namespace vesk::shell {

// The home page's top-right row, right to left from x 1010: Help, then FAQ, Settings and the
// cloud button, each as wide as its caption needs. Lengths are in characters.
struct HeaderLayout {
    QRect help, faq, settings, cloud;
};
HeaderLayout homeHeaderLayout(int helpLength, int faqLength, int settingsLength, int cloudLength);

// The page fonts' point size: 9 on a 120-dpi screen, 10 elsewhere.
int pageFontPointSize(int dpi);

}  // namespace vesk::shell
