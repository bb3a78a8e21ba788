#pragma once

#include <string>

namespace glimmotv {

// What the shell knows of the device at launch; orbisk does not reach the shell itself.
struct PlatformSettings {
    // The main screen's bounds in points, as the window has them now.
    float screenWidth = 0;
    float screenHeight = 0;
    float screenScale = 1;
    // 1 portrait, 2 upside down, 3 and 4 the two landscape orientations.
    int statusBarOrientation = 1;
    std::string bundleIdentifier;
};

// Thread-safe: the channel's workers read it.
void setPlatformSettings(const PlatformSettings& settings);
PlatformSettings getPlatformSettings();

// The system version the URL cache was made for; never this platform.
bool isSystemVersionBelow6();
// Puts the channel's URL disk cache (over the cache root) in front of its own GET downloads, or takes it away.
void registerUrlCache(bool enable);
bool isUrlCacheRegistered();

// Pixels in the interface orientation: in landscape the width is the larger side.
int getScreenWidthInPixels();
int getScreenHeightInPixels();
std::string getBundleIdentifier();

} // namespace glimmotv
