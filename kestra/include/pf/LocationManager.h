#pragma once

#include "pf/LocationListener.h"
#include "pf/linux/SystemLocation.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pf {

// The engine-side owner of a location manager: the listeners it tells, not owned.
struct LocationImpl {
    std::vector<LocationListener*> listeners;
};

// Position updates, accuracy, distance filter and circular regions through the system's location
// service, fanned out to the listeners of its owner. Main thread only.
class LocationManager : private linux::SystemLocationDelegate {
public:
    // Status values.
    static constexpr int32_t STATUS_NO_POSITION = 0;
    static constexpr int32_t STATUS_POSITION = 1;

    // Accuracy hundred metres, distance filter 100 metres, no owner.
    LocationManager();
    LocationManager(float distanceFilter, int32_t accuracyLevel, LocationImpl* parent);
    ~LocationManager() override;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    static bool isSupported();
    static bool isGpsAvailable() { return true; }

    void startUpdating();
    void stopUpdating();
    // Below 1 means no filter.
    void setDistanceFilter(float metres);
    // 0 kilometre, 1 hundred metres, 2 best; anything else hundred metres.
    void setAccuracy(int32_t level);
    void setParent(LocationImpl* parent) { m_parent = parent; }
    int32_t getStatus() const { return m_status; }
    // (1000, 1000) until a position is known.
    const GeoCoordinate& currentLocation() const { return m_coordinate; }

    // Regions beyond the service's limit are passed on; the service refuses them.
    void startMonitoringForRegions(const std::vector<Region>& regions);
    void stopMonitoringAllRegions();
    size_t numOfMonitoredRegions() const;
    static size_t maxNumOfMonitoredRegions() { return 20; }

    static linux::CircularRegion toCLCircularRegion(const Region& region);
    static Region toRegion(const linux::CircularRegion& region);

    const linux::SystemLocationManager& systemManager() const { return *m_locManager; }

private:
    void didUpdateLocation(const GeoCoordinate& coordinate) override;
    void didFailWithError(int32_t code, const std::string& description) override;
    void didEnterRegion(const linux::CircularRegion& region) override;
    void didExitRegion(const linux::CircularRegion& region) override;
    void monitoringDidFailForRegion(const linux::CircularRegion& region) override;
    void didStartMonitoringForRegion(const linux::CircularRegion& region) override;

    template <class Call> void tellListeners(Call call);

    std::unique_ptr<linux::SystemLocationManager> m_locManager;
    int32_t m_status = STATUS_NO_POSITION;
    GeoCoordinate m_coordinate{1000, 1000};
    LocationImpl* m_parent = nullptr;
};

} // namespace pf
