/*
 * Simulates a location service by replaying a track of positions and errors, one JSON object per
 * line. SimulatedLocation loads the track and each step sends one point to the registered
 * managers, which apply their distance filter, work out region crossings and call their delegates.
 * Track, read position, last fix and manager list sit in one Service shared by the whole process.
 * It has no lock, so stepping, loading and the managers' lifetimes belong on one thread.
 */
#include "pf/linux/SystemLocation.h"

#include "Files.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/String.h"
#include "util/JSON.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace pf::linux {

namespace {

const double EARTH_RADIUS_METRES = 6371008.8;
const size_t MAX_TRACK_FILE_SIZE = 64 * 1024 * 1024;

struct Service {
    bool enabled = false;
    std::vector<TrackPoint> track;
    size_t next = 0;
    std::optional<GeoCoordinate> last;
    // Not owned: each manager adds itself when constructed and takes itself out when destroyed.
    std::vector<SystemLocationManager*> managers;
};

Service& service() {
    static Service instance;
    return instance;
}

// Over a copy: a callback may create or destroy managers.
template <class Call> void forEachManager(Call call) {
    const std::vector<SystemLocationManager*> managers = service().managers;
    for (SystemLocationManager* manager : managers) {
        // Looked up again before each call, since an earlier callback may have destroyed this
        // manager. Managers created during the round are not in the copy and miss this point.
        const auto& live = service().managers;
        if (std::find(live.begin(), live.end(), manager) != live.end()) call(*manager);
    }
}

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
    throw lang::Exception(lang::Format("{0} line {1}: {2}", name, line, what));
}

double coordinate(const util::JSON& object, const char* key, double limit, const std::string& name,
                  int line) {
    const auto value = object.findNumber(key);
    if (!value) fail(name, line, lang::Format("\"{0}\" must be a number", key).format());
    // The finite test is needed because NaN compares false with the limit and would pass. The
    // limit itself is allowed: latitude 90 passes, 90.5 fails.
    if (!std::isfinite(*value) || std::fabs(*value) > limit)
        fail(name, line, lang::Format("\"{0}\" must be from -{1} to {1}", key, limit).format());
    return *value;
}

TrackPoint parsePoint(const std::string& text, const std::string& name, int line) {
    util::JSON json;
    try {
        json = util::JSON::parse(text);
    } catch (const util::JSON::ParseError& e) {
        fail(name, line, e.reason);
    }
    if (json.getType() != util::JSON::Object) fail(name, line, "not a JSON object");
    TrackPoint point;
    // A point with "error" is an error point, and any coordinates beside it are ignored.
    if (json.hasKey("error")) {
        const auto code = json.findNumber("error");
        // The bound of 1e9 keeps the cast within int32_t, whose maximum is 2147483647. NaN fails
        // the floor comparison and infinity fails the bound.
        if (!code || *code != std::floor(*code) || std::fabs(*code) > 1e9)
            fail(name, line, "\"error\" must be a whole number");
        point.errorCode = static_cast<int32_t>(*code);
        if (const auto description = json.findString("description")) point.description = *description;
        return point;
    }
    point.coordinate.latitude = coordinate(json, "latitude", 90, name, line);
    point.coordinate.longitude = coordinate(json, "longitude", 180, name, line);
    return point;
}

} // namespace

// Great-circle distance in metres on a sphere, from coordinates in degrees. One degree of latitude
// on the same meridian gives dLat 0.0174533 and dLon 0, so the asin is 0.0087266 and the result
// about 111195 metres.
double haversineDistance(const GeoCoordinate& a, const GeoCoordinate& b) {
    const double toRadians = M_PI / 180;
    const double dLat = (b.latitude - a.latitude) * toRadians;
    const double dLon = (b.longitude - a.longitude) * toRadians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * toRadians) *
                                                                   std::cos(b.latitude * toRadians) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift h slightly above 1 for opposite points, where asin would return NaN.
    return 2 * EARTH_RADIUS_METRES * std::asin(std::sqrt(std::min(1.0, h)));
}

SystemLocationManager::SystemLocationManager() {
    service().managers.push_back(this);
}

SystemLocationManager::~SystemLocationManager() {
    std::erase(service().managers, this);
}

bool SystemLocationManager::locationServicesEnabled() {
    return service().enabled;
}

std::optional<GeoCoordinate> SystemLocationManager::lastLocation() {
    return service().last;
}

void SystemLocationManager::startMonitoringForRegion(const CircularRegion& region) {
    // NaN fails these comparisons too, so a region with an undefined centre or radius is refused.
    const bool valid = region.radius > 0 && std::isfinite(region.radius) &&
                       std::fabs(region.center.latitude) <= 90 && std::fabs(region.center.longitude) <= 180;
    // Removing the old entry first makes a repeated identifier a replacement, which also frees its
    // place when the set is full. A refused region therefore still ends the monitoring of its
    // predecessor.
    stopMonitoringForRegion(region.identifier);
    if (!valid || m_regions.size() >= MAX_MONITORED_REGIONS) {
        if (m_delegate) m_delegate->monitoringDidFailForRegion(region);
        return;
    }
    // Starts as outside, so the next position within the radius reports an entry, even if the
    // device was there all along.
    m_regions.push_back({region, false});
    if (m_delegate) m_delegate->didStartMonitoringForRegion(region);
}

void SystemLocationManager::stopMonitoringForRegion(const std::string& identifier) {
    std::erase_if(m_regions, [&](const Monitored& m) { return m.region.identifier == identifier; });
}

std::vector<CircularRegion> SystemLocationManager::monitoredRegions() const {
    std::vector<CircularRegion> regions;
    for (const Monitored& m : m_regions)
        regions.push_back(m.region);
    return regions;
}

void SystemLocationManager::deliverPosition(const GeoCoordinate& coordinate) {
    // Regions first, on a copy of what changed: a callback may change the monitored set.
    std::vector<std::pair<CircularRegion, bool>> crossings;
    for (Monitored& m : m_regions) {
        // The edge counts as inside. Only a change of state is a crossing, so a first position
        // outside the region reports nothing.
        const bool inside = haversineDistance(m.region.center, coordinate) <= m.region.radius;
        if (inside != m.inside) crossings.emplace_back(m.region, inside);
        m.inside = inside;
    }
    // Measured from the last delivered position, not the last seen one, so small moves add up:
    // with a filter of 10 metres, steps of 4 metres in one direction are held back at 4 and 8 and
    // delivered at 12. A negative filter lets every position through.
    const bool filtered = m_lastDelivered && m_distanceFilter >= 0 &&
                          haversineDistance(*m_lastDelivered, coordinate) < m_distanceFilter;
    if (m_updating && !filtered) {
        m_lastDelivered = coordinate;
        if (m_delegate) m_delegate->didUpdateLocation(coordinate);
    }
    for (const auto& [region, entered] : crossings) {
        // Tested at each turn because the previous callback may have cleared the delegate.
        if (!m_delegate) break;
        if (entered)
            m_delegate->didEnterRegion(region);
        else
            m_delegate->didExitRegion(region);
    }
}

// Errors reach only managers that are updating; region monitoring alone does not report them.
void SystemLocationManager::deliverError(int32_t code, const std::string& description) {
    if (m_updating && m_delegate) m_delegate->didFailWithError(code, description);
}

void SimulatedLocation::useTrackFile(const std::string& path) {
    // Done before reading, so a file that cannot be read or parsed leaves the service disabled
    // instead of on the old track.
    reset();
    std::vector<char> bytes;
    const int e = readWholeFile(path, bytes, MAX_TRACK_FILE_SIZE);
    if (e != 0)
        throw lang::Exception(
            lang::Format("Cannot read track file {0}: errno {1} ({2})", path, e, std::strerror(e)));
    // Reading stops at the limit, so a full buffer may hold just the start of the file; exactly 64
    // MiB is refused as well.
    if (bytes.size() >= MAX_TRACK_FILE_SIZE)
        throw lang::Exception(lang::Format("Track file {0} is too big", path));
    useTrack(parseTrack(std::string(bytes.begin(), bytes.end()), path));
}

// Restarts at the first point but keeps the last known position; reset is what clears that.
void SimulatedLocation::useTrack(std::vector<TrackPoint> track) {
    Service& s = service();
    s.track = std::move(track);
    s.next = 0;
    s.enabled = true;
}

// Managers stay registered and keep their regions, inside flags and last delivered position.
void SimulatedLocation::reset() {
    Service& s = service();
    s.enabled = false;
    s.track.clear();
    s.next = 0;
    s.last.reset();
}

bool SimulatedLocation::step() {
    Service& s = service();
    if (!s.enabled || s.next >= s.track.size()) return false;
    // The point is copied and the index advanced before any callback, since a callback may load
    // another track or reset this one.
    const TrackPoint point = s.track[s.next++];
    if (point.errorCode)
        deliverError(*point.errorCode, point.description);
    else
        deliverPosition(point.coordinate);
    return true;
}

void SimulatedLocation::deliverPosition(const GeoCoordinate& coordinate) {
    // Set before the managers are told, so lastLocation already gives this position inside their
    // callbacks.
    service().last = coordinate;
    forEachManager([&](SystemLocationManager& manager) { manager.deliverPosition(coordinate); });
}

void SimulatedLocation::deliverError(int32_t code, const std::string& description) {
    forEachManager([&](SystemLocationManager& manager) { manager.deliverError(code, description); });
}

std::vector<TrackPoint> SimulatedLocation::parseTrack(const std::string& text, const std::string& name) {
    std::vector<TrackPoint> track;
    int line = 0;
    for (const std::string& content : lang::split(text, "\n")) {
        // Counted before the blank test, so skipped lines still move the number used in error
        // messages.
        ++line;
        if (!lang::trim(content).empty()) track.push_back(parsePoint(content, name, line));
    }
    return track;
}

} // namespace pf::linux
