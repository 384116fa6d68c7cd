#pragma once

#include <QFont>

namespace vesk::pages {

// Vertical dots per inch of the primary screen; 96 without one.
int screenDpi();

// The pages' face at a size in points (the system counts as version 6: "Segoe UI").
QFont pageFont(int points, QFont::Weight weight = QFont::Normal);

}  // namespace vesk::pages
