#pragma once

#include <string>

namespace nbx::ads {

// What ad requests tell of the device. Safe from any thread, except getUserAgent (main thread).

// The advertising identifier as UUID text; "" where the platform has none (as here).
std::string getAdvertisingId();
// Whether the user allows advertising tracking; false without an advertising identifier manager.
bool isAdvertisingTrackingEnabled();
std::string getBundleId();
// Whether this platform can give a web user agent at all.
bool canGetUserAgent();
// The web view's "navigator.userAgent", asked once; "" while no web view can be made (no display),
// in which case a later call asks again. Main thread only.
std::string getUserAgent();
// "cellular" when the default route runs over a mobile-broadband interface, "wifi" otherwise (also
// with no route at all), "" when the route table cannot be read.
std::string getNetworkType();
// The screen in pixels, its width being the long side in landscape orientation.
int getScreenWidth();
int getScreenHeight();
int getScreenPPI();

} // namespace nbx::ads
