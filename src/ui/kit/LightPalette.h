#pragma once

#include <QPalette>

#include <optional>

class QWidget;

namespace Style {

// A complete light palette, every role of every colour group set explicitly, so a screen
// that sets it renders light whatever colour scheme the desktop uses. Its texts keep a
// contrast of at least 4.5:1 against the backgrounds they are drawn on (placeholders and
// selected rows included); only disabled texts are dimmer.
QPalette lightPalette();

// Keeps `screen` light: gives it the light palette and marks it as a screen. Its widgets
// inherit the palette; windows of their own (sheets, alerts, dialogs), which inherit no
// palette from their parent, take it through screenPalette().
void keepLight(QWidget *screen);

// The palette of the screen `widget` belongs to: that of the nearest widget, `widget`
// itself or one it lies in (across window boundaries), that keepLight() marked. No value
// when there is none: a window over it follows the desktop.
std::optional<QPalette> screenPalette(const QWidget *widget);

} // namespace Style
