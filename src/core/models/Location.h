#pragma once

// A region's position in degrees.
struct Location {
    float latitude = 0;
    float longitude = 0;

    bool operator==(const Location &) const = default;
};
