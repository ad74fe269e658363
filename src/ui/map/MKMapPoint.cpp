/*
 * Projects coordinates to Web Mercator map points and back; the forward step clamps latitude so
 * that the poles, which Mercator sends to infinity, land on the world's edges.
 */
#include "ui/map/MKMapPoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

MKMapPoint MKMapPointForCoordinate(CLLocationCoordinate2D coordinate)
{
    const double latitude = std::clamp(coordinate.latitude, -MKMapMaximumLatitude, MKMapMaximumLatitude);
    const double sinLatitude = std::sin(latitude * std::numbers::pi / 180.0);
    const double x = (coordinate.longitude + 180.0) / 360.0 * MKMapWorldWidth;
    // The equator gives y = half the world width; MKMapMaximumLatitude gives about 0.
    const double y = (0.5 - std::log((1.0 + sinLatitude) / (1.0 - sinLatitude)) / (4.0 * std::numbers::pi)) * MKMapWorldWidth;
    return {x, std::clamp(y, 0.0, MKMapWorldWidth)};
}

CLLocationCoordinate2D MKCoordinateForMapPoint(MKMapPoint point)
{
    const double longitude = point.x / MKMapWorldWidth * 360.0 - 180.0;
    const double latitude = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * point.y / MKMapWorldWidth))) * 180.0 / std::numbers::pi;
    return {latitude, longitude};
}
