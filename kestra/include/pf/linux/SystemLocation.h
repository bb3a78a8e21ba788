#pragma once

#include "pf/LocationListener.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf::linux {

// A circular region as the location service monitors it.
struct CircularRegion {
    std::string identifier;
    GeoCoordinate center;
    double radius = 0;
};

// What the location service tells its manager's delegate, on the thread that plays the track.
class SystemLocationDelegate {
public:
    virtual ~SystemLocationDelegate() = default;
    virtual void didUpdateLocation(const GeoCoordinate& coordinate) = 0;
    virtual void didFailWithError(int32_t code, const std::string& description) = 0;
    virtual void didEnterRegion(const CircularRegion& region) = 0;
    virtual void didExitRegion(const CircularRegion& region) = 0;
    virtual void monitoringDidFailForRegion(const CircularRegion& region) = 0;
    virtual void didStartMonitoringForRegion(const CircularRegion& region) = 0;
};

// One client of the simulated location service, which plays a track of positions to every
// manager: updates to those that are updating and outside their distance filter, region entries
// and exits (by great-circle distance) to those that monitor regions.
class SystemLocationManager {
public:
    static constexpr double ACCURACY_BEST = -1;
    static constexpr double ACCURACY_HUNDRED_METERS = 100;
    static constexpr double ACCURACY_KILOMETER = 1000;
    static constexpr double DISTANCE_FILTER_NONE = -1;
    // Regions one application may monitor; more are refused through monitoringDidFailForRegion.
    static constexpr size_t MAX_MONITORED_REGIONS = 20;
    // The error code of a denied access.
    static constexpr int32_t ERROR_DENIED = 1;

    SystemLocationManager();
    ~SystemLocationManager();
    SystemLocationManager(const SystemLocationManager&) = delete;
    SystemLocationManager& operator=(const SystemLocationManager&) = delete;

    // Whether a track is configured.
    static bool locationServicesEnabled();
    // The last position the service played, if any.
    static std::optional<GeoCoordinate> lastLocation();

    void setDelegate(SystemLocationDelegate* delegate) { m_delegate = delegate; }
    void setDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDistanceFilter(double metres) { m_distanceFilter = metres; }
    double distanceFilter() const { return m_distanceFilter; }

    void startUpdatingLocation() { m_updating = true; }
    void stopUpdatingLocation() { m_updating = false; }
    bool isUpdating() const { return m_updating; }

    void startMonitoringForRegion(const CircularRegion& region);
    void stopMonitoringForRegion(const std::string& identifier);
    std::vector<CircularRegion> monitoredRegions() const;

    // Called by the service.
    void deliverPosition(const GeoCoordinate& coordinate);
    void deliverError(int32_t code, const std::string& description);

private:
    struct Monitored {
        CircularRegion region;
        bool inside = false;
    };

    SystemLocationDelegate* m_delegate = nullptr;
    double m_desiredAccuracy = ACCURACY_HUNDRED_METERS;
    double m_distanceFilter = DISTANCE_FILTER_NONE;
    bool m_updating = false;
    std::optional<GeoCoordinate> m_lastDelivered;
    std::vector<Monitored> m_regions;
};

// One step of a track: a position, or an error of the service.
struct TrackPoint {
    GeoCoordinate coordinate;
    std::optional<int32_t> errorCode;
    std::string description;
};

// The simulated location service of the process, fed from a track file or by tests. A track file
// has one JSON object a line: {"latitude":52.5,"longitude":13.4} for a position, or
// {"error":1,"description":"denied"} for an error (1 is a denied access). Blank lines are skipped.
class SimulatedLocation {
public:
    // Throws lang::Exception "<file> line N: ..." for the first bad line; the track is then unset.
    static void useTrackFile(const std::string& path);
    static void useTrack(std::vector<TrackPoint> track);
    // No track: location services are off.
    static void reset();

    // Plays the next step of the track to every manager; false when the track has ended.
    static bool step();
    static void deliverPosition(const GeoCoordinate& coordinate);
    static void deliverError(int32_t code, const std::string& description);

    // The track of a file's text; name is used in error messages.
    static std::vector<TrackPoint> parseTrack(const std::string& text, const std::string& name);
};

// Great-circle distance in metres on a sphere of the Earth's mean radius.
double haversineDistance(const GeoCoordinate& a, const GeoCoordinate& b);

} // namespace pf::linux
