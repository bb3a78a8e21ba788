/*
 * Keeps the process-wide platform settings and the optional URL cache behind one mutex, and
 * answers questions about the screen and bundle from them. Readers take a copy under the lock and
 * work on it afterwards.
 */
#include "glimmo/channel/ChannelPlatform.h"

#include "glimmo/channel/CachedURLProtocol.h"
#include "io/Roots.h"
#include "net/HttpRequest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace glimmotv {

namespace {

struct Platform {
    std::mutex mutex;
    PlatformSettings settings;
    std::shared_ptr<const CachedURLProtocol> cache;
};

Platform& platform() {
    // Never destroyed: workers may still load while the process exits.
    static Platform* instance = new Platform;
    return *instance;
}

bool isLandscape(int orientation) {
    return orientation == 3 || orientation == 4;
}

int toPixels(float points, float scale) {
    // Rounds to the nearest pixel with halves going up: 375 points at a scale of 1.5 are 562.5,
    // which gives 563.
    return static_cast<int>(std::floor(static_cast<double>(points) * scale + 0.5));
}

} // namespace

void setPlatformSettings(const PlatformSettings& settings) {
    std::lock_guard lock(platform().mutex);
    platform().settings = settings;
}

PlatformSettings getPlatformSettings() {
    std::lock_guard lock(platform().mutex);
    return platform().settings;
}

bool isSystemVersionBelow6() {
    // The cache stood in for a URL cache that old phone systems lacked; every system here has one.
    return false;
}

void registerUrlCache(bool enable) {
    std::lock_guard lock(platform().mutex);
    // Enabling again replaces the cache with a new one; a load already under way keeps the old one
    // through its shared pointer.
    platform().cache = enable ? std::make_shared<const CachedURLProtocol>(io::getCacheRoot()) : nullptr;
}

bool isUrlCacheRegistered() {
    std::lock_guard lock(platform().mutex);
    return platform().cache != nullptr;
}

int getScreenWidthInPixels() {
    const PlatformSettings s = getPlatformSettings();
    // In landscape the longer side is the width, whichever way round the settings give it: 1080 by
    // 1920 is 1920 wide and 1080 high.
    const float width = isLandscape(s.statusBarOrientation) ? std::max(s.screenWidth, s.screenHeight) : s.screenWidth;
    return toPixels(width, s.screenScale);
}

int getScreenHeightInPixels() {
    const PlatformSettings s = getPlatformSettings();
    const float height =
        isLandscape(s.statusBarOrientation) ? std::min(s.screenWidth, s.screenHeight) : s.screenHeight;
    return toPixels(height, s.screenScale);
}

std::string getBundleIdentifier() {
    return getPlatformSettings().bundleIdentifier;
}

net::HttpResponse loadChannelUrl(const std::string& url, const net::HttpRequest& request) {
    std::shared_ptr<const CachedURLProtocol> cache;
    {
        std::lock_guard lock(platform().mutex);
        // Only the pointer is copied under the lock, so a slow load doesn't block other threads.
        cache = platform().cache;
    }
    if (cache && CachedURLProtocol::canInitWithRequest(url, "GET", false)) return cache->load(url, request);
    return request.get(url);
}

} // namespace glimmotv
