#pragma once

// A position on the globe in degrees (WGS 84), as CoreLocation defines it.
struct CLLocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const CLLocationCoordinate2D &) const = default;
};

inline CLLocationCoordinate2D CLLocationCoordinate2DMake(double latitude, double longitude)
{
    return {latitude, longitude};
}

// True when the latitude lies within -90...90 and the longitude within -180...180 degrees
// (NaN lies in neither).
inline bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D coordinate)
{
    return coordinate.latitude >= -90.0 && coordinate.latitude <= 90.0 && coordinate.longitude >= -180.0
        && coordinate.longitude <= 180.0;
}
