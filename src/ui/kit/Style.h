#pragma once

#include <QColor>
#include <QFont>

#include <optional>

// The platform's text styles and standard colours, mapped once to Qt. Sizes are
// device-independent pixels.
namespace Style {

enum class TextStyle { largeTitle, title, headline, subheadline, body, footnote };

// The standard padding and stack spacing where a layout says "default".
inline constexpr int defaultPadding = 16;
inline constexpr int defaultSpacing = 8;

// The font of a text style, with an optional weight (the style's own weight when absent).
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// The system font at a size, with a weight; `rounded` picks a rounded family where one exists.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool rounded = false);

QColor black();
QColor white();
QColor gray();
QColor blue();
QColor green();
QColor red();
QColor secondary();

} // namespace Style
