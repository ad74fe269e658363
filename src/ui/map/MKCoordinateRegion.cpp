/*
 * Converts metre distances and map rectangles into coordinate regions, using MKMapPoint's Web
 * Mercator conversions for the rectangles.
 */
#include "ui/map/MKCoordinateRegion.h"

#include <cmath>
#include <numbers>

MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double latitudinalMeters,
                                                      double longitudinalMeters)
{
    // At latitude 60 the cosine is 0.5, so 1,000 km east to west spans about 18 degrees of
    // longitude, not 9.
    const double cosLatitude = std::cos(center.latitude * std::numbers::pi / 180.0);
    return {center, {latitudinalMeters / MKMetersPerDegree, longitudinalMeters / (MKMetersPerDegree * cosLatitude)}};
}

MKCoordinateRegion MKCoordinateRegionForMapRect(const MKMapRect &rect)
{
    const CLLocationCoordinate2D center = MKCoordinateForMapPoint({MKMapRectGetMidX(rect), MKMapRectGetMidY(rect)});
    // Latitude depends only on y, so x is 0 here; north minus south is the latitude span.
    const double north = MKCoordinateForMapPoint({0, MKMapRectGetMinY(rect)}).latitude;
    const double south = MKCoordinateForMapPoint({0, MKMapRectGetMaxY(rect)}).latitude;
    return {center, {north - south, rect.size.width / MKMapWorldWidth * 360.0}};
}
