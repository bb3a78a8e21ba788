#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/core/Parameters.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nbx {
class IdentitySessionBase;
}

namespace nbx::ads {

// The context every ad request and tracking call carries: the device, the session and the
// advertiser's custom values. Safe from any thread after construction.
class Config {
public:
    using Values = std::map<std::string, std::string>;
    // The ad library's version, sent as "sdk".
    static constexpr const char* SDK_VERSION = "3.3.0";
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    // Throws nbx::Exception for a null identity. Makes the process-wide install tracker if there is none.
    explicit Config(std::shared_ptr<IdentitySessionBase> identity);
    Config(std::shared_ptr<IdentitySessionBase> identity, Clock clock);
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    ~Config();

    std::shared_ptr<IdentitySessionBase> getIdentity() const;
    int getScreenWidth() const { return m_screenWidth; }
    int getScreenHeight() const { return m_screenHeight; }

    // A key already held keeps its value. Once the device parameters were added, each call starts
    // again from them alone.
    void setCustomParameters(const Values& values);
    // An empty map removes the placement's own values.
    void setPlacementCustomParameters(const std::string& placement, const Values& values);
    // Merges the device parameters into the custom values, once.
    void addDeviceParameters();
    // The base list with the placement's custom values, the session's seconds and the direct-ad count.
    Parameters getParameters(const std::string& placement) const;
    void countDirectAd();
    void startSession();
    bool isSessionStarted() const;

    // advertisingId and advertisingTracking while tracking is allowed, bundleId when known, ppi:
    // computed once per process.
    static Values getDeviceParameters();
    // The next getDeviceParameters asks the device again: a fresh start for tests.
    static void forgetDeviceParameters();
    // The compact JSON object of the values, members in byte order.
    static std::string toJsonText(const Values& values);

private:
    void setCustomValuesText();

    std::shared_ptr<IdentitySessionBase> m_identity;
    Clock m_clock;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int64_t m_sessionStart = -1;
    int m_directAds = 1;
    Parameters m_base;
    Values m_custom;
    std::map<std::string, Values> m_placements;
    bool m_deviceParametersAdded = false;
    lang::Ptr<lang::event::Link> m_trackedAppsLink;
    mutable std::recursive_mutex m_mutex;
};

} // namespace nbx::ads
