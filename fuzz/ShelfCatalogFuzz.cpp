/*
 * Parses the input as a shelf catalog, checks the ranges of its settings, and turns the image and
 * font addresses it lists into cache keys. An engine exception from parsing or reading counts as a
 * refusal of the whole catalog, while an address refused by cacheKey affects only itself.
 */
#include "FuzzSupport.h"
#include "io/IOException.h"
#include "lang/Exception.h"
#include "shelf/Catalog.h"
#include "util/JSON.h"

#include <cmath>

// Any text as the shelf's catalog: a catalog whose values are in range, or a refusal, never a crash;
// every file it names maps to one file name of the cache folder or is refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const veltrashelf::Catalog catalog = veltrashelf::readCatalog(util::JSON::parse(text));
        const veltrashelf::Settings& s = catalog.settings;
        fuzz::check(s.iconsPerRow >= 1 && s.iconsPerColumn >= 1, "pages have rows and columns");
        // A NaN fails these comparisons as well, since NaN > 0 is false; infinity would pass them.
        fuzz::check(s.transitionExpandTime > 0 && s.transitionCollapseTime > 0, "slides take time");
        fuzz::check(std::isfinite(s.pageSpringStrength) && std::isfinite(s.rowSpacing), "factors are finite");
        // Has its own try so that one refused address does not stop the checks of those after it.
        const auto name = [](const std::string& uri) {
            try {
                const std::string key = veltrashelf::cacheKey(uri);
                // A slash would let a key name a file in another folder, and the names "." and
                // ".." stand for the cache folder itself and its parent. An empty key would name
                // no file at all.
                fuzz::check(!key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos,
                            "a cache key is one file name");
            } catch (const io::IOException&) {
            }
        };
        for (const auto& [desc, img] : catalog.images)
            name(desc), name(img);
        // Each font has a pair of addresses, and both are checked.
        for (const auto& [font, files] : catalog.fonts)
            name(files.first), name(files.second);
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The raw pieces join into one JSON text, so a break may fall inside an address, as in the
    // font's dat. The font's img ends in "..", which takes cacheKey straight to the parent-folder
    // case.
    seeds.add("catalog", std::string(R"({"common":{"iconsPerRow":3,"rowSpacing":1,"iconsPerColumn":2,)"
                                     R"("transitionExpandTime":0.4,"transitionCollapseTime":0.3,)"
                                     R"("backgroundDimmingColor":"#00000080","backgroundHeightFactor":0.5,)"
                                     R"("backgroundTopBottomMarginRatio":1,"background":"bg","decorationBase":"d",)"
                                     R"("handle":"h","overlayNotificationBubble":"b","overlayDownloadIcon":"o",)"
                                     R"("overlayUpdateIcon":"u","overlayNotificationFont":"f","pageDot":"p",)"
                                     R"("pageDotSelected":"s","pageDotSpacing":2,"pageSpringStrength":10,)"
                                     R"("firstLastPageDrag":0.25},"products":[{"name":"a","icon":"i",)"
                                     R"("iconUpdate":"j","iconNotInstalled":"k","launchId":"l","latestVersion":"v",)"
                                     R"("storeId":"s","storeLinkId":"t"},{"name":"b"}],"assets":{"images":[{"desc":)"
                                     R"("http://h/ui.json","img":"http://h/ui.png"}],"fonts":{"f":{"dat":"http://h/)"
                                     R"(f.dat","img":"http://h/.."}}}})"));
    // Unlike the key names, the last three are fragments of values: the start of a colour, a
    // parent-folder name and the start of an address.
    for (const char* word : {"common", "products", "assets", "images", "fonts", "desc", "img", "dat", "iconsPerRow",
                             "iconsPerColumn", "storeLinkId", "#", "..", "http://"})
        seeds.word(word);
}
