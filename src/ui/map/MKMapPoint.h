#pragma once

#include "ui/map/CLLocationCoordinate2D.h"

// Map points as MapKit defines them: the Web Mercator world is a square of 2^28 x 2^28 points;
// x grows eastwards from the 180th meridian, y southwards from the northern edge (latitude
// about 85.0511 degrees, where the projection's square ends).
struct MKMapPoint {
    double x = 0;
    double y = 0;

    bool operator==(const MKMapPoint &) const = default;
};

struct MKMapSize {
    double width = 0;
    double height = 0;

    bool operator==(const MKMapSize &) const = default;
};

// The width and height of the world in map points.
inline constexpr double MKMapWorldWidth = 268435456.0; // 2^28
inline constexpr MKMapSize MKMapSizeWorld{MKMapWorldWidth, MKMapWorldWidth};
// The latitude of the world square's northern edge (the southern one is its negative).
inline constexpr double MKMapMaximumLatitude = 85.05112877980659;

inline MKMapPoint MKMapPointMake(double x, double y) { return {x, y}; }

// The map point of a coordinate. Latitudes beyond the world square are held at its edges.
MKMapPoint MKMapPointForCoordinate(CLLocationCoordinate2D coordinate);
// The coordinate of a map point (the inverse of MKMapPointForCoordinate inside the world).
CLLocationCoordinate2D MKCoordinateForMapPoint(MKMapPoint point);
