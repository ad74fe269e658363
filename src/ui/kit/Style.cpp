#include "ui/kit/Style.h"

#include <QFontDatabase>

namespace Style {

namespace {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::headline: return 13;
    case TextStyle::subheadline: return 11;
    case TextStyle::body: return 13;
    case TextStyle::footnote: return 10;
    }
    return 13;
}

QFont::Weight ownWeight(TextStyle style)
{
    return style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
}

} // namespace

QFont font(TextStyle style, std::optional<QFont::Weight> weight)
{
    return systemFont(pixelSize(style), weight.value_or(ownWeight(style)));
}

QFont systemFont(int pixelSize, QFont::Weight weight, bool rounded)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (rounded) {
        // The nearest to a rounded system design that desktops commonly ship.
        f.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Comfortaa"), f.family()});
    }
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// The shades of gray, blue, green and red are deep enough for text in them to keep a contrast
// of at least 4.5:1 on the light windows' backgrounds (white, #ececec, #f6f6f6), and white
// text on the blue as well.
QColor black() { return QColor(0, 0, 0); }
QColor white() { return QColor(255, 255, 255); }
QColor gray() { return QColor(105, 105, 110); }
QColor blue() { return QColor(0, 102, 204); }
QColor green() { return QColor(30, 126, 52); }
QColor red() { return QColor(215, 0, 21); }
QColor secondary() { return QColor(0, 0, 0, 128); }

} // namespace Style
