#pragma once

#include <QtGlobal>

namespace vesk::shell {

// Navigation commands carry their whole 32-bit value.
inline constexpr quint32 kShowClonePage = 11118;
inline constexpr quint32 kShowImagePage = 1119;
inline constexpr quint32 kShowRestorePage = 111210;
inline constexpr quint32 kShowHomePage = 111216;
inline constexpr quint32 kShowProcessPage = 111252;

// Commands the frame serves for the pages.
inline constexpr quint32 kOpenFaq = 11115;
inline constexpr quint32 kRunSettings = 11117;
inline constexpr quint32 kOpenCommunity = 11352;

// The bring-to-front request of a second copy of the program.
inline constexpr quint32 kBringToFrontData = 33;
inline constexpr const char* kBringToFrontText = "SHOWINFRONT";

}  // namespace vesk::shell
