/*
 * Scales by ten to the power of places, rounds, then divides back.
 */
#include "core/extensions/DoubleExtensions.h"

#include <cmath>

double rounded(double value, qint64 places)
{
    const double divisor = std::pow(10.0, static_cast<double>(places));
    return std::round(value * divisor) / divisor;
}
