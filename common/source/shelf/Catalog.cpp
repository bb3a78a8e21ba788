/*
 * Converts the parsed catalog document into settings, products and the lists of files to load.
 * Settings are strict, and one bad value ends the whole read with an exception, while a faulty
 * product, image or font entry is left out and the rest goes on. The range checks here protect the
 * later layout and drawing code, which divides by several of these values. Separate helpers decode
 * the dimming colour and derive cache file names from URIs.
 */
#include "shelf/Catalog.h"

#include "io/IOException.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <cmath>
#include <limits>

namespace veltrashelf {

namespace {

using util::JSON;

// The layout divides by these counts; a page of more icons than this draws nothing useful.
constexpr int64_t MAX_ICONS_PER_LINE = 64;

[[noreturn]] void outOfRange(const char* key) {
    throw lang::Exception(lang::Format("Value of \"{0}\" out of range", key));
}

// Accepts 1 to 64. The check runs on the 64-bit value, before the cast to int could cut off high
// bits.
int readCount(const JSON& common, const char* key) {
    const int64_t value = common.at(key).getInt();
    if (value < 1 || value > MAX_ICONS_PER_LINE) outOfRange(key);
    return static_cast<int>(value);
}

// Finite once narrowed to float, and above zero when the value divides.
float readFloat(const JSON& common, const char* key, bool positive = false) {
    const double value = common.at(key).getDouble();
    // Tested before the cast, because converting a double beyond the float range is undefined.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) outOfRange(key);
    const float narrowed = static_cast<float>(value);
    // Tests the narrowed value: 1e-60 is above zero as a double but becomes 0 as a float, and
    // would then be divided by.
    if (positive && !(narrowed > 0)) outOfRange(key);
    return narrowed;
}

const std::string& readString(const JSON& object, const char* key) { return object.at(key).getString(); }

// The values read with the positive flag must not be zero: draw, for one, takes the reciprocal of
// backgroundTopBottomMarginRatio and derives the panel scale from backgroundHeightFactor.
Settings readSettings(const JSON& common) {
    Settings s;
    s.iconsPerRow = readCount(common, "iconsPerRow");
    s.rowSpacing = readFloat(common, "rowSpacing");
    s.iconsPerColumn = readCount(common, "iconsPerColumn");
    s.transitionExpandTime = readFloat(common, "transitionExpandTime", true);
    s.transitionCollapseTime = readFloat(common, "transitionCollapseTime", true);
    s.backgroundDimmingColor = parseDimmingColor(readString(common, "backgroundDimmingColor"));
    s.backgroundHeightFactor = readFloat(common, "backgroundHeightFactor", true);
    s.backgroundTopBottomMarginRatio = readFloat(common, "backgroundTopBottomMarginRatio", true);
    s.background = readString(common, "background");
    s.decorationBase = readString(common, "decorationBase");
    s.handle = readString(common, "handle");
    s.overlayNotificationBubble = readString(common, "overlayNotificationBubble");
    s.overlayDownloadIcon = readString(common, "overlayDownloadIcon");
    s.overlayUpdateIcon = readString(common, "overlayUpdateIcon");
    s.overlayNotificationFont = readString(common, "overlayNotificationFont");
    s.pageDot = readString(common, "pageDot");
    s.pageDotSelected = readString(common, "pageDotSelected");
    s.pageDotSpacing = readFloat(common, "pageDotSpacing");
    s.pageSpringStrength = readFloat(common, "pageSpringStrength");
    s.firstLastPageDrag = readFloat(common, "firstLastPageDrag");
    return s;
}

void readProducts(const JSON& products, std::vector<Product>& into) {
    for (const JSON& element : products.getArray()) {
        Product p;
        try {
            // Read first so that the warning below can name the product; if the name itself is
            // missing, the warning shows an empty one.
            p.name = readString(element, "name");
            p.icon = readString(element, "icon");
            p.iconUpdate = readString(element, "iconUpdate");
            p.iconNotInstalled = readString(element, "iconNotInstalled");
            p.launchId = readString(element, "launchId");
            p.latestVersion = readString(element, "latestVersion");
            p.storeId = readString(element, "storeId");
            p.storeLinkId = readString(element, "storeLinkId");
        } catch (const lang::Exception& e) {
            KESTRA_LOG("VeltraShelf", lang::log::WARNING, "Missing config for item '%s': %s", p.name.c_str(),
                       e.what());
            continue;
        }
        // Reached only with all fields read, so no half-filled product gets into the list.
        into.push_back(std::move(p));
    }
}

// Entries lacking a string are skipped without a log line. Both strings are read before anything
// is inserted, so a failed entry leaves no trace. The descriptor comes before the image in each
// pair, the order in which the asset loader passes the streams on.
void readFiles(const JSON& assets, Catalog& catalog) {
    for (const JSON& element : assets.at("images").getArray()) {
        try {
            catalog.images.emplace_back(readString(element, "desc"), readString(element, "img"));
        } catch (const lang::Exception&) {
        }
    }
    for (const JSON::Member& member : assets.at("fonts").getObject()) {
        try {
            catalog.fonts[member.key] = {readString(member.value, "dat"), readString(member.value, "img")};
        } catch (const lang::Exception&) {
        }
    }
}

} // namespace

// Reads hex digits after '#' up to the first other character. Text without a leading '#' gives
// Color(1, 1, 1, 1), and '#' alone gives 0.
gr::Color parseDimmingColor(const std::string& text) {
    if (text.empty() || text[0] != '#') return gr::Color(1, 1, 1, 1);
    uint32_t rgba = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        // Each digit pushes the earlier ones up by four bits, so only the last eight digits count.
        rgba = (rgba << 4) | digit;
    }
    // Moves the lowest byte to the top: "#11223380" is read as 0x11223380 and becomes 0x80112233.
    // Eight digits are expected, as "#112233" would give 0x33001122.
    return gr::Color((rgba >> 8) | (rgba << 24));
}

Catalog readCatalog(const util::JSON& document) {
    Catalog catalog;
    catalog.settings = readSettings(document.at("common"));
    readProducts(document.at("products"), catalog.products);
    // With no usable product there is nothing to draw, so the file lists stay empty and "assets"
    // is not even looked up.
    if (!catalog.products.empty()) readFiles(document.at("assets"), catalog);
    return catalog;
}

// Keeps what follows the last slash: "a/b/icon.png" gives "icon.png", and text without a slash is
// used whole. A URI ending in a slash throws. URIs that share their last segment share one key.
std::string cacheKey(const std::string& uri) {
    const size_t slash = uri.rfind('/');
    std::string key = slash == std::string::npos ? uri : uri.substr(slash + 1);
    if (key.empty() || key == "." || key == "..")
        throw io::IOException(lang::Format("No cache file for URI {0}", uri));
    return key;
}

} // namespace veltrashelf
