#pragma once

#include "ui/map/CLLocationCoordinate2D.h"
#include "ui/map/MKMapRect.h"

// The extent of a region in degrees: north to south and east to west.
struct MKCoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;

    bool operator==(const MKCoordinateSpan &) const = default;
};

// A region of the globe: its centre and its span.
struct MKCoordinateRegion {
    CLLocationCoordinate2D center;
    MKCoordinateSpan span;

    bool operator==(const MKCoordinateRegion &) const = default;
};

inline MKCoordinateRegion MKCoordinateRegionMake(CLLocationCoordinate2D center, MKCoordinateSpan span)
{
    return {center, span};
}

// Metres along one degree of a great circle of the WGS 84 equatorial radius (2 pi 6378137 / 360).
inline constexpr double MKMetersPerDegree = 111319.49079327357;

// The region centred on `center` spanning `latitudinalMeters` north to south and
// `longitudinalMeters` east to west: a degree of latitude is MKMetersPerDegree metres, a degree of
// longitude that times the cosine of the centre's latitude.
MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double latitudinalMeters,
                                                      double longitudinalMeters);

// The region of a map rectangle: the coordinate of its middle, the latitudes of its edges and its
// width in degrees.
MKCoordinateRegion MKCoordinateRegionForMapRect(const MKMapRect &rect);
