#pragma once

#include <QtGlobal>

// `value` rounded to `places` decimal places (places may be 0 or negative), with halves
// rounded away from zero. The arithmetic is binary floating point: value * 10^places is
// rounded and divided back, so 1.005 to 2 places gives 1.0 (the product is 100.4999...).
double rounded(double value, qint64 places);
