#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"
#include "lang/Thread.h"
#include "util/JSON.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace nbx {
class IdentitySessionBase;
}

namespace nbx::ads {

// Learns from the ads service which programs to look for, keeps that list in the registry for its
// lifetime and reports the names of the ones installed here, joined by ",".
class InstallTracker : public lang::Object {
public:
    // Whether a program claims the scheme.
    using Probe = std::function<bool(const std::string& scheme)>;

    // Fired on the main thread after each fetched list.
    static const lang::event::Event<void()>& updateEvent();

    // Rebuilds the report from the stored list and fetches a new one when that is missing, unreadable
    // or past its lifetime. The fetch keeps its own reference to the identity.
    explicit InstallTracker(std::shared_ptr<IdentitySessionBase> identity);
    ~InstallTracker() override;
    InstallTracker(const InstallTracker&) = delete;
    InstallTracker& operator=(const InstallTracker&) = delete;

    std::string getInstalledApps() const;
    // The worker's body.
    void fetchTrackedApps(std::shared_ptr<IdentitySessionBase> identity);
    // Throws util::JSON's errors for a list of the wrong shape, and then keeps the old report.
    void updateInstalledApps(const util::JSON& list);

    // The report of a list: at most maxEntries entries are walked, and only schemes the launcher
    // accepts are probed.
    static std::string buildReport(const util::JSON& list, const Probe& probe, size_t maxEntries);
    // Whether a list fetched at ts (seconds) with a lifetime of ttl hours is still fresh at now.
    static bool isFresh(int64_t ts, int64_t ttl, int64_t now);

    // The most entries of a list that are looked at (100).
    static void setMaxEntries(size_t count);
    // The probe used for every list; empty restores the launcher's.
    static void setProbe(Probe probe);

    // The process-wide tracker that the first ad context makes; null before.
    static lang::Ptr<InstallTracker> getInstance();
    // Makes the process-wide tracker unless there is one.
    static lang::Ptr<InstallTracker> createInstance(const std::shared_ptr<IdentitySessionBase>& identity);
    // Drops the process-wide tracker, waiting for its fetch: a fresh start for tests.
    static void resetInstance();

private:
    void startFetch(const std::shared_ptr<IdentitySessionBase>& identity);

    std::string m_report;
    mutable std::recursive_mutex m_mutex;
    lang::Ptr<lang::Thread> m_worker;
    lang::Ptr<lang::event::Link> m_updateLink;
};

} // namespace nbx::ads
