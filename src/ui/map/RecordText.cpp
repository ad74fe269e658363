/*
 * Formats numbers, locations and map points as record text for the console log. Every number goes
 * through one template that names NaN, the infinities and signed zero, then lets std::to_chars
 * write the shortest digits that read back exactly, in fixed or scientific form depending on
 * magnitude.
 */
#include "ui/map/RecordText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// `upper` is where whole numbers stop being exact in the type (2^24 for float, 2^53 for double):
// from there on, and below 1e-4, the exponent form is used.
template <typename T>
QString shortest(T value, T upper)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    char buffer[64];
    const T magnitude = std::fabs(value);
    // For a double, 12345.0 stays fixed, while 1e20 and 0.00005 switch to scientific form.
    const bool exponent = magnitude > upper || magnitude < T(1e-4);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // The fixed form of a whole number has no point, so 3 becomes "3.0"; scientific text is kept
    // as to_chars writes it.
    if (!exponent && !text.contains(QLatin1Char('.')))
        text += QLatin1String(".0");
    return text;
}

} // namespace

namespace RecordText {

QString number(float value) { return shortest<float>(value, 16777216.0f); }
QString number(double value) { return shortest<double>(value, 9007199254740992.0); }

QString of(const Location &location)
{
    return QStringLiteral("Location(latitude: %1, longitude: %2)").arg(number(location.latitude), number(location.longitude));
}

QString of(MKMapPoint point)
{
    return QStringLiteral("MKMapPoint(x: %1, y: %2)").arg(number(point.x), number(point.y));
}

QString of(const QList<MKMapPoint> &points)
{
    QStringList parts;
    parts.reserve(points.size());
    for (const MKMapPoint &point : points)
        parts << of(point);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

} // namespace RecordText
