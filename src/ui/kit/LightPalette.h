#pragma once

#include <QPalette>

namespace Style {

// A complete light palette, every role of every colour group set explicitly, so a screen
// that sets it renders light whatever colour scheme the desktop uses.
QPalette lightPalette();

} // namespace Style
