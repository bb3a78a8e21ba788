/*
 * Connects the system's location service to the listeners of a parent object. The manager
 * registers itself as the service's delegate, and a new position or an error updates the stored
 * state before the listeners are told. Regions are converted in both directions, with their
 * numeric id carried as text. Without a parent the state is still kept, but nobody is told.
 */
#include "pf/LocationManager.h"

#include "lang/Log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pf {

namespace {

using System = linux::SystemLocationManager;

// Level 1 and any unknown level mean hundred metres.
double accuracyOfLevel(int32_t level) {
    switch (level) {
    case 0:
        return System::ACCURACY_KILOMETER;
    case 2:
        return System::ACCURACY_BEST;
    default:
        return System::ACCURACY_HUNDRED_METERS;
    }
}

} // namespace

// 100 metres, middle accuracy and no parent, so callbacks reach no listener.
LocationManager::LocationManager() : LocationManager(100, 1, nullptr) {}

LocationManager::LocationManager(float distanceFilter, int32_t accuracyLevel, LocationImpl* parent)
    : m_locManager(std::make_unique<System>()), m_parent(parent) {
    m_locManager->setDelegate(this);
    setAccuracy(accuracyLevel);
    setDistanceFilter(distanceFilter);
    // A last known position fills the coordinate only; the status does not change, so it does not
    // count as a fresh fix.
    if (const auto last = System::lastLocation()) m_coordinate = *last;
}

LocationManager::~LocationManager() = default;

bool LocationManager::isSupported() {
    return System::locationServicesEnabled();
}

void LocationManager::startUpdating() {
    m_locManager->startUpdatingLocation();
}

// The status falls back, but the last coordinate is kept.
void LocationManager::stopUpdating() {
    m_status = STATUS_NO_POSITION;
    m_locManager->stopUpdatingLocation();
}

// Values below one metre, zero and negatives included, turn filtering off.
void LocationManager::setDistanceFilter(float metres) {
    m_locManager->setDistanceFilter(metres < 1 ? System::DISTANCE_FILTER_NONE : static_cast<double>(metres));
}

void LocationManager::setAccuracy(int32_t level) {
    m_locManager->setDesiredAccuracy(accuracyOfLevel(level));
}

// Removes nothing that was watched before; stopMonitoringAllRegions() does that.
void LocationManager::startMonitoringForRegions(const std::vector<Region>& regions) {
    for (const Region& region : regions)
        m_locManager->startMonitoringForRegion(toCLCircularRegion(region));
    KESTRA_LOG("", lang::log::INFO, "startMonitoringForRegions: number of regions to monitor: %zu",
               regions.size());
}

void LocationManager::stopMonitoringAllRegions() {
    for (const linux::CircularRegion& region : m_locManager->monitoredRegions())
        m_locManager->stopMonitoringForRegion(region.identifier);
    KESTRA_LOG("", lang::log::INFO, "stopMonitoringAllRegions");
}

size_t LocationManager::numOfMonitoredRegions() const {
    return m_locManager->monitoredRegions().size();
}

linux::CircularRegion LocationManager::toCLCircularRegion(const Region& region) {
    return {std::to_string(region.id), region.center, static_cast<double>(region.radius)};
}

Region LocationManager::toRegion(const linux::CircularRegion& region) {
    Region result;
    // strtoll sets errno only on failure, so an old value has to be cleared first. An identifier
    // out of range gives id 0, and so does one that does not start with a number.
    errno = 0;
    char* end = nullptr;
    const long long id = std::strtoll(region.identifier.c_str(), &end, 10);
    result.id = errno == 0 ? id : 0;
    result.center = region.center;
    // 150.9 becomes 150. NaN is singled out because it fails every comparison and would reach the
    // cast, which is undefined for it.
    const double radius = std::trunc(region.radius);
    // A radius beyond the field's range saturates instead of overflowing.
    if (std::isnan(radius))
        result.radius = 0;
    else if (radius >= std::numeric_limits<int32_t>::max())
        result.radius = std::numeric_limits<int32_t>::max();
    else if (radius <= std::numeric_limits<int32_t>::min())
        result.radius = std::numeric_limits<int32_t>::min();
    else
        result.radius = static_cast<int32_t>(radius);
    return result;
}

// Over a copy: a listener may change the owner's list from its callback.
template <class Call> void LocationManager::tellListeners(Call call) {
    if (!m_parent) return;
    const std::vector<LocationListener*> listeners = m_parent->listeners;
    for (LocationListener* listener : listeners)
        call(*listener);
}

void LocationManager::didUpdateLocation(const GeoCoordinate& coordinate) {
    // State is stored first, so a listener that queries the manager sees the new position.
    m_coordinate = coordinate;
    m_status = STATUS_POSITION;
    tellListeners([this](LocationListener& l) { l.onLocationChanged(m_coordinate); });
}

void LocationManager::didFailWithError(int32_t code, const std::string& description) {
    m_status = STATUS_NO_POSITION;
    KESTRA_LOG("", lang::log::ERROR, "Error: %s", description.c_str());
    // Other errors leave updates running; a denial stops them before the listeners hear of it.
    if (code != System::ERROR_DENIED) return;
    stopUpdating();
    tellListeners([](LocationListener& l) { l.onLocationDenied(); });
}

void LocationManager::didEnterRegion(const linux::CircularRegion& region) {
    // Spares the conversion when there is nobody to tell.
    if (!m_parent) return;
    const Region converted = toRegion(region);
    tellListeners([&](LocationListener& l) { l.onRegionEntered(converted); });
}

void LocationManager::didExitRegion(const linux::CircularRegion& region) {
    if (!m_parent) return;
    const Region converted = toRegion(region);
    tellListeners([&](LocationListener& l) { l.onRegionExited(converted); });
}

void LocationManager::monitoringDidFailForRegion(const linux::CircularRegion& region) {
    KESTRA_LOG("", lang::log::ERROR, "monitoringDidFailForRegion: %s", region.identifier.c_str());
}

void LocationManager::didStartMonitoringForRegion(const linux::CircularRegion&) {}

} // namespace pf
