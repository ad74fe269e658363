/*
 * Tests and combines map rectangles, treating an infinite origin as the empty rectangle so that
 * unions can start from MKMapRectNull.
 */
#include "ui/map/MKMapRect.h"

#include <algorithm>
#include <cmath>

bool MKMapRectIsNull(const MKMapRect &rect)
{
    return std::isinf(rect.origin.x) || std::isinf(rect.origin.y);
}

MKMapRect MKMapRectUnion(const MKMapRect &a, const MKMapRect &b)
{
    if (MKMapRectIsNull(a))
        return b;
    if (MKMapRectIsNull(b))
        return a;
    // The union of (0,0,2,2) and (5,1,1,4) is (0,0,6,5).
    const double minX = std::min(MKMapRectGetMinX(a), MKMapRectGetMinX(b));
    const double minY = std::min(MKMapRectGetMinY(a), MKMapRectGetMinY(b));
    const double maxX = std::max(MKMapRectGetMaxX(a), MKMapRectGetMaxX(b));
    const double maxY = std::max(MKMapRectGetMaxY(a), MKMapRectGetMaxY(b));
    return MKMapRectMake(minX, minY, maxX - minX, maxY - minY);
}
