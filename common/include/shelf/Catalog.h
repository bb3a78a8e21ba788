#pragma once

#include "gr/Color.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace util {
class JSON;
}

namespace veltrashelf {

// One promoted title of the catalog.
struct Product {
    enum InstallState : int { NOT_INSTALLED = 0, UPDATE_AVAILABLE = 1, INSTALLED = 2 };

    std::string name;
    std::string icon;
    std::string iconUpdate;
    std::string iconNotInstalled;
    std::string launchId;
    std::string storeId;
    std::string storeLinkId;
    std::string latestVersion;
    // Pivot position in panel units, placed by the layout.
    float x = 0;
    float y = 0;
    int installState = NOT_INSTALLED;
};

// The panel's layout and look, under the names of the catalog's "common" keys.
struct Settings {
    int iconsPerRow = 0;
    float rowSpacing = 0;
    int iconsPerColumn = 0;
    float transitionExpandTime = 0;
    float transitionCollapseTime = 0;
    gr::Color backgroundDimmingColor{1, 1, 1, 1};
    float backgroundHeightFactor = 0;
    float backgroundTopBottomMarginRatio = 0;
    std::string background;
    std::string decorationBase;
    std::string handle;
    std::string overlayNotificationBubble;
    std::string overlayDownloadIcon;
    std::string overlayUpdateIcon;
    std::string overlayNotificationFont;
    std::string pageDot;
    std::string pageDotSelected;
    float pageDotSpacing = 0;
    float pageSpringStrength = 0;
    float firstLastPageDrag = 0;
};

// A catalog as its document names things: the files are still URIs.
struct Catalog {
    Settings settings;
    std::vector<Product> products;
    // (sheet description, sheet image) per sprite sheet, in catalog order.
    std::vector<std::pair<std::string, std::string>> images;
    // Font name -> (font description, glyph image).
    std::map<std::string, std::pair<std::string, std::string>> fonts;
};

// "#RRGGBBAA" as a colour; an empty text or one without the "#" is opaque white.
gr::Color parseDimmingColor(const std::string& text);

// Reads a catalog document. A product that lacks a key or holds one of another type is left out with
// a WARNING; an element of "images" or a member of "fonts" that cannot be read is left out silently;
// the files are read only when a product was accepted. Throws lang::Exception for a document that is
// no catalog: not an object, a "common" key missing, mistyped or out of range, no "products",
// "assets", "images" or "fonts".
Catalog readCatalog(const util::JSON& document);

// The file name that a URI is cached under: its text after the last "/". Throws io::IOException for
// "", "." and "..", which name no file of the cache folder.
std::string cacheKey(const std::string& uri);

} // namespace veltrashelf
