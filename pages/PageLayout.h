#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

namespace vesk::pages {

// A rectangle given by its edges: left, top, right and bottom (right and bottom outside it).
constexpr QRect edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// What the three selection pages share, in the frame's client pixels.
namespace selection {
inline constexpr QRect kLogo = edges(35, 10, 335, 90);
inline constexpr QRect kTitleBand = edges(60, 75, 954, 105);
inline constexpr QRect kBottomBand = edges(60, 415, 954, 445);
inline constexpr QRect kContent = edges(60, 105, 954, 415);
inline constexpr QPoint kPageTitle(62, 82);
inline constexpr QRect kUpperTitle = edges(60, 105, 954, 124);
inline constexpr QRect kUpperList = edges(60, 124, 954, 264);
inline constexpr QRect kLowerTitle = edges(60, 264, 954, 283);
inline constexpr QRect kLowerList = edges(60, 283, 954, 414);
inline constexpr QRect kProceed = edges(848, 454, 952, 480);
inline constexpr QRect kBack = edges(14, 449, 46, 480);

// The grey frame around the page's content, drawn with a 2-pixel pen.
QRect frameRect(QSize client);
// The three hidden link buttons sit 22 pixels above the bottom.
QRect linkButtonRect(int index, QSize client);
}  // namespace selection

namespace image {
inline constexpr QRect kLocationBox = edges(220, 323, 660, 349);
inline constexpr QRect kBrowse = edges(670, 323, 774, 349);
inline constexpr QRect kAvailableSpace = edges(220, 355, 538, 372);
inline constexpr QPoint kPrompt(220, 300);
}  // namespace image

namespace restore {
inline constexpr QRect kBrowse = edges(670, 167, 774, 193);
inline constexpr QRect kPathBox = edges(220, 167, 660, 193);
inline constexpr QRect kSizeText = edges(220, 200, 628, 217);
inline constexpr QPoint kPrompt(220, 144);
}  // namespace restore

namespace process {
inline constexpr QRect kPause = edges(734, 454, 838, 480);
inline constexpr QRect kCancel = edges(848, 454, 952, 480);
inline constexpr QRect kFinish = kCancel;
// After a run, where Pause was and left of it.
inline constexpr QRect kSaveLog = kPause;
inline constexpr QRect kSaveMap = edges(624, 454, 728, 480);
inline constexpr QRect kProcessInfo = edges(121, 145, 900, 165);
inline constexpr QRect kSourceDetail = edges(173, 397, 546, 416);
inline constexpr QRect kDestinationDetail = edges(203, 420, 700, 439);
inline constexpr QRect kLogList = edges(121, 165, 900, 283);
// Room for a word such as "Stopped" in every language, not only for "100%".
inline constexpr QRect kPercentage = edges(220, 311, 560, 326);
// Wide enough for "00:00:00" in any face; its caption ends where it begins.
inline constexpr QRect kElapsed = edges(847, 311, 930, 329);
inline constexpr QRect kElapsedCaption = edges(600, 311, 843, 329);
inline constexpr QRect kProgressBar = edges(121, 337, 900, 361);
inline constexpr QRect kInfoPanel = edges(60, 105, 954, 415);
inline constexpr QRect kLowerBand = edges(60, 385, 954, 445);
inline constexpr QRect kLogFrame = edges(120, 144, 901, 284);
// Speed and time left, between the bar and the grey band.
inline constexpr QRect kRate = edges(121, 364, 900, 382);
}  // namespace process

// The settings dialog: 348 x 110 dialog units of an 8-point dialog font.
namespace settings {
inline constexpr QSize kClientSize(522, 179);
inline constexpr QRect kRetryBox = edges(400, 40, 475, 62);
inline constexpr QRect kSkipBox = edges(400, 70, 475, 92);
inline constexpr QPoint kRetryLabel(150, 42);
inline constexpr QPoint kSkipLabel(150, 72);
inline constexpr QPoint kIcon(20, 20);
}  // namespace settings

// The confirmation dialog: 277 x 247 dialog units of an 8-point dialog font.
namespace confirmation {
inline constexpr QSize kClientSize(416, 401);
inline constexpr QRect kSourceHeading = edges(5, 14, 410, 31);
inline constexpr QRect kSourceTable = edges(5, 33, 410, 141);
inline constexpr QRect kDestinationHeading = edges(5, 147, 410, 164);
inline constexpr QRect kDestinationTable = edges(5, 166, 410, 274);
inline constexpr QRect kWarning = edges(5, 278, 410, 313);
inline constexpr QRect kOptionBox = edges(13, 320, 220, 341);
// The run's choices: a row each from the option box's top, up to the row's end; the dialog grows
// by the rows after the first.
inline constexpr int kOptionGap = 12;
inline constexpr int kOptionRowRight = 410;
inline constexpr int kOptionRowHeight = 23;
// Where warnings of the destination's use begin; their height is added to the client's.
inline constexpr QRect kUseWarnings = edges(5, 345, 410, 365);
inline constexpr QRect kSourceFrame = edges(4, 32, 412, 143);
inline constexpr QRect kDestinationFrame = edges(4, 165, 412, 276);
QRect proceedRect(QSize client);
QRect cancelRect(QSize client);
// 10 points below 120 dots per inch, 8 from there on.
int fontPointSize(int dpi);
}  // namespace confirmation

}  // namespace vesk::pages
