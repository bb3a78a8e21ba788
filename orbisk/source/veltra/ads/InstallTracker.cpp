/*
 * Finds out which apps of a list sent by the ads service can be opened on this device, and keeps
 * their names as one comma-separated text. The constructor starts from the list stored in the
 * registry and fetches a new one on a worker when that is missing or stale. The fetch stores the
 * list with its time, rebuilds the text and queues the update event, which lets go of the worker.
 * One mutex guards the shared instance, probe and limit; each tracker has another for its text.
 */
#include "veltra/ads/InstallTracker.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"
#include "util/RegistryAccessor.h"
#include "veltra/ads/AdsRequest.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/Tokens.h"
#include "veltra/core/Utils.h"

#include <atomic>
#include <limits>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/InstallTracker";
const int64_t SECONDS_PER_HOUR = 3600;

struct Shared {
    std::mutex mutex;
    lang::Ptr<InstallTracker> instance;
    InstallTracker::Probe probe;
    size_t maxEntries = 100;
};

Shared& shared() {
    static Shared state;
    return state;
}

const lang::event::Event<void()> TRACKED_APPS_UPDATED(lang::event::newEventId(),
                                                        "nbx::ads::InstallTracker::TRACKED_APPS_UPDATED");

// Returns a copy, so the mutex is not held while the probe looks for programs.
InstallTracker::Probe currentProbe() {
    std::lock_guard lock(shared().mutex);
    if (shared().probe) return shared().probe;
    return [](const std::string& scheme) { return pf::Launcher().canOpenProgram(scheme, ""); };
}

size_t currentMaxEntries() {
    std::lock_guard lock(shared().mutex);
    return shared().maxEntries;
}

// The stored list, created as null (and saved) where it is missing; util::JSON's errors when a node
// on the way is not an object.
util::JSON& storedList(util::RegistryAccessor& accessor) {
    return accessor.getRegistry()["ads"]["installTracker"];
}

} // namespace

const lang::event::Event<void()>& InstallTracker::updateEvent() {
    return TRACKED_APPS_UPDATED;
}

InstallTracker::InstallTracker(std::shared_ptr<IdentitySessionBase> identity) {
    try {
        util::RegistryAccessor accessor;
        const util::JSON& list = storedList(accessor);
        // The fetch writes ts itself, so its presence tells a fetched list from the empty node
        // storedList creates.
        if (list.hasKey("ts")) {
            // A stale list is used too: its report stands until the fetch replaces it.
            updateInstalledApps(list);
            if (isFresh(list.at("ts").getInt(), list.at("ttl").getInt(), wallClockSeconds())) return;
        }
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to read tracked apps: %s", e.what());
    }
    startFetch(identity);
}

InstallTracker::~InstallTracker() {
    // The link goes before the join, so an update event queued by the ending fetch no longer
    // reaches this tracker.
    m_updateLink = nullptr;
    // Joins a fetch that still runs: its body uses this tracker.
    m_worker = nullptr;
}

void InstallTracker::startFetch(const std::shared_ptr<IdentitySessionBase>& identity) {
    // Subscribed before the thread starts, or the event of a quick fetch could be missed.
    m_updateLink = lang::event::EventProcessor::getDefault()->doListen(
        TRACKED_APPS_UPDATED, [this] { m_worker = nullptr; }, true);
    try {
        m_worker = new lang::Thread([this, identity] { fetchTrackedApps(identity); }, true);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to spawn a thread: %s", e.what());
    }
}

std::string InstallTracker::getInstalledApps() const {
    std::lock_guard lock(m_mutex);
    return m_report;
}

void InstallTracker::fetchTrackedApps(std::shared_ptr<IdentitySessionBase> identity) {
    try {
        if (!identity) throw Exception("Identity cannot be null");
        AdsRequest request("gameList");
        request.setForm({{"did", getDeviceId()}});
        util::JSON list = util::JSON::parse(HttpCloudClient().post(*identity, request).body);
        // Stamped with the device's clock, the one isFresh is later given as now.
        list["ts"] = util::JSON::NumberValue::fromInteger(wallClockSeconds());
        {
            util::RegistryAccessor accessor;
            storedList(accessor) = list;
        }
        updateInstalledApps(list);
        lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, TRACKED_APPS_UPDATED);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to fetch tracked apps: %s", e.what());
    }
}

void InstallTracker::updateInstalledApps(const util::JSON& list) {
    // Built before the lock is taken, so getInstalledApps does not wait for the probes.
    std::string report = buildReport(list, currentProbe(), currentMaxEntries());
    std::lock_guard lock(m_mutex);
    m_report = std::move(report);
}

std::string InstallTracker::buildReport(const util::JSON& list, const Probe& probe, size_t maxEntries) {
    const int64_t count = list.at("gameCount").getInt();
    // A negative count is caught before the cast, which would turn it into a huge one. The limit
    // is on entries looked at, not on apps found: a count of 250 with a limit of 100 walks game_0
    // to game_99.
    const uint64_t walked = count <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(count), maxEntries);
    std::string report;
    for (uint64_t i = 0; i < walked; ++i) {
        const util::JSON& entry = list.at("game_" + std::to_string(i));
        const std::string& name = entry.at("name").getString();
        const std::string& scheme = entry.at("scheme").getString();
        if (!pf::Launcher::isValidScheme(scheme) || !probe(scheme)) continue;
        if (!report.empty()) report += ",";
        report += name;
    }
    return report;
}

// ttl is in hours, the other two in seconds: ts 1000 and ttl 2 give an expiry of 8200, so 8199 is
// fresh and 8200 is not.
bool InstallTracker::isFresh(int64_t ts, int64_t ttl, int64_t now) {
    int64_t lifetime = 0, expiry = 0;
    // A lifetime beyond the clock's range never runs out.
    if (__builtin_mul_overflow(ttl, SECONDS_PER_HOUR, &lifetime)) return ttl > 0;
    if (__builtin_add_overflow(ts, lifetime, &expiry)) return lifetime > 0;
    return now < expiry;
}

void InstallTracker::setMaxEntries(size_t count) {
    std::lock_guard lock(shared().mutex);
    shared().maxEntries = count;
}

void InstallTracker::setProbe(Probe probe) {
    std::lock_guard lock(shared().mutex);
    shared().probe = std::move(probe);
}

lang::Ptr<InstallTracker> InstallTracker::getInstance() {
    std::lock_guard lock(shared().mutex);
    return shared().instance;
}

lang::Ptr<InstallTracker> InstallTracker::createInstance(const std::shared_ptr<IdentitySessionBase>& identity) {
    {
        std::lock_guard lock(shared().mutex);
        if (shared().instance) return shared().instance;
    }
    // Made outside the lock: the constructor asks for the probe.
    lang::Ptr<InstallTracker> tracker(new InstallTracker(identity));
    // Two callers may both get here with a tracker; the first one stored wins. The lock is
    // declared after tracker and so released before it, which lets a losing tracker join its fetch
    // without the mutex held.
    std::lock_guard lock(shared().mutex);
    if (!shared().instance) shared().instance = tracker;
    return shared().instance;
}

void InstallTracker::resetInstance() {
    // Outlives the lock, so the destructor runs without it. That destructor joins the fetch, which
    // takes the same mutex in currentProbe; under the lock the two would wait for each other
    // forever.
    lang::Ptr<InstallTracker> old;
    {
        std::lock_guard lock(shared().mutex);
        old.swap(shared().instance);
    }
}

} // namespace nbx::ads
