/*
 * Picks the kind of view that shows an ad and builds it. createView asks each view type whether it
 * supports the reply's parameters, in a fixed order, and the first match wins. For rich media it
 * first works out a pixel rectangle and scale from the placement, the reply's own size and the
 * screen, and may still end up with no view when that size is unusable.
 */
#include "veltra/ads/ViewFactory.h"

#include "lang/Log.h"
#include "veltra/ads/Ad.h"
#include "veltra/ads/AdsSdkView.h"
#include "veltra/ads/Config.h"
#include "veltra/ads/DeviceFacts.h"
#include "veltra/ads/RendererView.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/ads/RichMediaView.h"
#include "veltra/ads/VideoView.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/ViewFactory";

// Returns null for an ad that has no positive size and is not an interstitial; createView then
// logs the failure like any other missing view.
lang::Ptr<View> richMediaView(const std::string& placement, ViewListener* listener, const Ad& ad,
                              const Config& config) {
    const ViewFactory::Geometry geometry = ViewFactory::richMediaGeometry(ad, config.getScreenWidth());
    // A banner needs a size on screen; an interstitial covers the screen anyway.
    const bool sized = geometry.width > 0 && geometry.height > 0;
    if (!sized && replyValue(ad.params, "adType") != "interstitial") return nullptr;
    return new RichMediaView(listener, placement, geometry.x, geometry.y, geometry.width, geometry.height,
                             geometry.scale);
}

// Placement points come from scripts and may sit anywhere in the int range.
int offsetPixels(int point, int offset) {
    // The subtraction runs in 64 bits because it could overflow an int: INT_MIN minus 10 is
    // clamped back to INT_MIN instead of wrapping to a large positive position.
    return int(std::clamp(std::int64_t(point) - offset, std::int64_t(INT_MIN), std::int64_t(INT_MAX)));
}

} // namespace

// A placement with both sizes set is used as it stands, and the creative is scaled to it.
// Otherwise the size comes from the reply and the screen density, and only the position from the
// placement.
ViewFactory::Geometry ViewFactory::richMediaGeometry(const Ad& ad, int screenWidth) {
    const int adWidth = replyNumber(ad.params, "width"), adHeight = replyNumber(ad.params, "height");
    Geometry geometry;
    if (ad.width != 0 && ad.height != 0) {
        geometry = {ad.x, ad.y, ad.width, ad.height, 1};
        // The smaller ratio lets the creative fit both ways: a 320x50 creative in a 640x150
        // placement gets min(3, 2) = 2. Without a positive reply size the scale stays 1, which
        // also avoids dividing by zero.
        if (adWidth > 0 && adHeight > 0)
            geometry.scale = std::min(float(ad.height) / float(adHeight), float(ad.width) / float(adWidth));
        return geometry;
    }
    // The factor is 1/160, so reply sizes count as units of 1/160 inch. At 320 PPI the density is
    // 2 and a 320x50 ad takes 640x100 pixels.
    const double density = getScreenPPI() * 0.00625;
    geometry.width = roundedPixels(adWidth * density);
    geometry.height = roundedPixels(adHeight * density);
    // A placement point marks the centre of the ad: x 500 with width 640 gives a left edge of 180.
    // The point (0, 0) counts as not set.
    if (ad.x != 0 || ad.y != 0) {
        geometry.x = offsetPixels(ad.x, geometry.width / 2);
        geometry.y = offsetPixels(ad.y, geometry.height / 2);
    } else {
        // With no point the ad sits in the top right corner. An ad wider than the screen gets a
        // negative x.
        geometry.x = offsetPixels(screenWidth, geometry.width);
        geometry.y = 0;
    }
    return geometry;
}

// Returns null when no type fits, so callers must check. A renderer ad also needs its
// contentCallback; without one it falls through to the later types.
lang::Ptr<View> ViewFactory::createView(const std::string& placement, ViewListener* listener, const Ad& ad,
                                        const Config& config, ContentCache* cache) {
    lang::Ptr<View> view;
    if (ad.contentCallback && RendererView::isSupported(ad.params))
        view = new RendererView(listener, ad.contentCallback, placement);
    else if (RichMediaView::isSupported(ad.params))
        view = richMediaView(placement, listener, ad, config);
    else if (VideoView::isSupported(ad.params))
        view = new VideoView(listener, cache);
    else if (AdsSdkView::isSupported(ad.params))
        view = new AdsSdkView(listener, cache);
    if (!view) KESTRA_LOG(TAG, lang::log::ERROR, "Failed to create view for %s", placement.c_str());
    return view;
}

} // namespace nbx::ads
