#pragma once

#include "ui/map/MKMapPoint.h"

#include <limits>

// A rectangle in map points: its north-west corner and its size.
struct MKMapRect {
    MKMapPoint origin;
    MKMapSize size;

    bool operator==(const MKMapRect &) const = default;
};

inline MKMapRect MKMapRectMake(double x, double y, double width, double height)
{
    return {{x, y}, {width, height}};
}

// The null rectangle: origin at infinity, no size; the neutral element of MKMapRectUnion.
inline const MKMapRect MKMapRectNull{
    {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {0, 0}};
inline const MKMapRect MKMapRectWorld{{0, 0}, MKMapSizeWorld};

// True for a rectangle whose origin lies at infinity (the null rectangle).
bool MKMapRectIsNull(const MKMapRect &rect);
// The smallest rectangle holding both; the other one when either is null.
MKMapRect MKMapRectUnion(const MKMapRect &a, const MKMapRect &b);

inline double MKMapRectGetMinX(const MKMapRect &r) { return r.origin.x; }
inline double MKMapRectGetMinY(const MKMapRect &r) { return r.origin.y; }
inline double MKMapRectGetMaxX(const MKMapRect &r) { return r.origin.x + r.size.width; }
inline double MKMapRectGetMaxY(const MKMapRect &r) { return r.origin.y + r.size.height; }
inline double MKMapRectGetMidX(const MKMapRect &r) { return r.origin.x + r.size.width / 2; }
inline double MKMapRectGetMidY(const MKMapRect &r) { return r.origin.y + r.size.height / 2; }
