/*
 * Carries position changes, region crossings and a denied location service to whoever implements
 * the listener. Coordinates and regions arrive by const reference, so a listener copies what it
 * keeps.
 */
#pragma once

#include <cstdint>

namespace pf {

// Degrees.
struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
};

struct Region {
    int64_t id = 0;
    GeoCoordinate center;
    // Metres.
    int32_t radius = 0;
};

class LocationListener {
public:
    virtual ~LocationListener() = default;
    virtual void onLocationDenied() = 0;
    virtual void onLocationChanged(const GeoCoordinate& coordinate) = 0;
    virtual void onRegionEntered(const Region& region) = 0;
    virtual void onRegionExited(const Region& region) = 0;
};

} // namespace pf
