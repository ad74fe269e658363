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

QColor black() { return QColor(0, 0, 0); }
QColor white() { return QColor(255, 255, 255); }
QColor gray() { return QColor(142, 142, 147); }
QColor blue() { return QColor(0, 122, 255); }
QColor green() { return QColor(52, 199, 89); }
QColor red() { return QColor(255, 59, 48); }
QColor secondary() { return QColor(0, 0, 0, 128); }

} // namespace Style
