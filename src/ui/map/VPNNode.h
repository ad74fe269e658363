#pragma once

#include "ui/map/CLLocationCoordinate2D.h"

#include <QtGlobal>

// One region as a point on the map, identified by the region's id.
struct VPNNode {
    const qint64 id;
    const CLLocationCoordinate2D coordinate;
};
