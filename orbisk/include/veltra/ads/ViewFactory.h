#pragma once

#include "lang/Ptr.h"
#include "veltra/ads/View.h"

#include <string>

namespace nbx {
class ContentCache;
}

namespace nbx::ads {

struct Ad;
class Config;

// Picks the view that fits a placement's new ad. Main thread only.
class ViewFactory {
public:
    // Where a rich-media view sits, in screen pixels, and how its content is scaled.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        float scale = 1;
    };

    // A new view for the record's reply, rectangle and content callback, or null (logged) when
    // none fits.
    static lang::Ptr<View> createView(const std::string& placement, ViewListener* listener, const Ad& ad,
                                      const Config& config, ContentCache* cache);
    // The placement's rectangle when it has one, else the ad's own size on this screen, at the
    // placement's point or in the top-right corner.
    static Geometry richMediaGeometry(const Ad& ad, int screenWidth);
};

} // namespace nbx::ads
