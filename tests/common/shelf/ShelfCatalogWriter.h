/*
 * Builds complete catalogs in memory, so that tests can run the shelf on files of known content. A
 * list of rectangles is the common source of a sheet's picture and its description, which keeps
 * the two in step. FixtureCatalog::standard puts the files on a server and records their
 * addresses; a test may then change the public members, and document or bytes turns the result
 * into what the shelf receives. Names used in the common settings and products must match those in
 * uiSprites and the font table.
 */
#pragma once

// Catalogs of the shelf and the files they name, written with the engine's writers: sheets as JSON
// over PNG images of solid rectangles, a bitmap font of digits, the common settings and products.

#include "DataPack.h"

#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "util/JSON.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrashelf::test {

using Bytes = std::vector<uint8_t>;

// A solid rectangle of a fixture sheet.
struct SpriteSpec {
    // The name is written without an extension; sheetJson adds ".png" to it.
    std::string name;
    int x, y, w, h;
    // Measured in pixels from the sprite's top-left corner. It may lie outside the rectangle: a
    // pivot of (-10, -270) places the sprite 10 to the right of and 270 below the point where it
    // is drawn.
    float pivotX, pivotY;
    std::array<uint8_t, 4> rgba;
};

// Pixels outside the rectangles get the fill, which is transparent unless given. Where rectangles
// overlap, the later one in the list wins, because the inner loop does not stop at a match.
inline Bytes png(int w, int h, const std::vector<SpriteSpec>& sprites, std::array<uint8_t, 4> fill = {0, 0, 0, 0}) {
    Bytes rgba;
    rgba.reserve(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<uint8_t, 4> p = fill;
            for (const SpriteSpec& s : sprites)
                if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) p = s.rgba;
            // Rows go from top to bottom with four bytes a pixel, red first, which is the layout
            // the writer is told below.
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    io::ByteArrayOutputStream out;
    img::ImageWriter::write(out, io::FILEFORMAT_PNG, rgba.data(), unsigned(w), unsigned(h), SurfaceFormat::A8B8G8R8);
    return Bytes(out.buffer().begin(), out.buffer().end());
}

// Describes the rectangles of a list; pass the same list to png to get the matching picture.
inline Bytes sheetJson(const std::vector<SpriteSpec>& sprites) {
    util::JSON frames(util::JSON::Array);
    for (const SpriteSpec& s : sprites) {
        util::JSON frame(util::JSON::Object);
        frame["filename"] = s.name + ".png";
        // Indexing a key that is not there yet creates it, so the nested objects need no separate
        // construction.
        frame["frame"]["x"] = s.x;
        frame["frame"]["y"] = s.y;
        frame["frame"]["w"] = s.w;
        frame["frame"]["h"] = s.h;
        frame["pivot"]["x"] = s.pivotX;
        frame["pivot"]["y"] = s.pivotY;
        frames.getArray().push_back(frame);
    }
    util::JSON document(util::JSON::Object);
    document["meta"]["app"] = "Sheetwright";
    document["meta"]["image"] = "sheet.png";
    document["frames"] = frames;
    const std::string text = document.toString();
    return Bytes(text.begin(), text.end());
}

// Digits 0 to 9, 8 x 12 pixels each, white, baseline at the bottom.
inline std::pair<Bytes, Bytes> digitFont() {
    // Code point 48 is the character 0. Digit 7, for example, gets code point 55 and starts at x
    // 56.
    util::JSON chars(util::JSON::Array);
    for (int d = 0; d < 10; ++d) {
        util::JSON c(util::JSON::Object);
        c["codePoint"] = 48 + d;
        c["x"] = d * 8;
        c["y"] = 0;
        c["width"] = 8;
        c["height"] = 12;
        // Equal to the height, so a digit stands wholly above the baseline.
        c["baseline"] = 12;
        chars.getArray().push_back(c);
    }
    util::JSON font(util::JSON::Object);
    font["meta"]["type"] = "font";
    font["image"] = "digits.png";
    font["leading"] = 12;
    font["tracking"] = 0;
    font["chars"] = chars;
    // The data file comes first and the picture second, as in FixtureCatalog::fonts. The picture
    // is one white strip, 10 * 8 = 80 pixels wide, so a drawn digit is a solid block.
    return {datapack::fontChunks(font.toString(), "digits.font.json"),
            png(80, 12, {{"digits", 0, 0, 80, 12, 0, 0, {255, 255, 255, 255}}})};
}

// The fixture's user interface: background 400 x 300 with its pivot at the top-left corner, the handle
// 40 x 100 left of the origin, bubble, overlays, page dots, three decorations at the panel's foot
// ("deco1", "deco2", "deco4") and, per colour, icons 64 x 64 centred.
inline std::vector<SpriteSpec> uiSprites() {
    // The rectangles do not overlap and end at x 490 and y 374, inside the 512 x 512 picture that
    // standard makes. The handle's pivot x equals its width, which puts it left of the origin. A
    // decoration with pivot y -270 and height 20 covers y 270 to 290 of the 300 high background.
    return {
        {"bg", 0, 0, 400, 300, 0, 0, {40, 60, 200, 255}},
        {"handle", 400, 0, 40, 100, 40, 0, {200, 40, 40, 255}},
        {"bubble", 440, 0, 24, 24, 34, 6, {240, 200, 0, 255}},
        {"download", 400, 100, 16, 16, 8, 8, {0, 200, 200, 255}},
        {"update", 416, 100, 16, 16, 8, 8, {200, 0, 200, 255}},
        {"dot", 432, 100, 10, 10, 5, 5, {128, 128, 128, 255}},
        {"dotOn", 442, 100, 10, 10, 5, 5, {255, 255, 255, 255}},
        {"deco1", 400, 120, 30, 20, -10, -270, {10, 200, 10, 255}},
        {"deco2", 430, 120, 30, 20, -360, -270, {10, 100, 10, 255}},
        {"deco4", 460, 120, 30, 20, -200, -270, {10, 50, 10, 255}},
        {"icon", 0, 310, 64, 64, 32, 32, {0, 180, 0, 255}},
        {"iconUp", 70, 310, 64, 64, 32, 32, {180, 180, 0, 255}},
        {"iconNi", 140, 310, 64, 64, 32, 32, {90, 90, 90, 255}},
    };
}

// A full set of valid settings. The reader refuses a catalog when one of these keys is missing or
// has another type, so a test changes single entries and leaves the rest.
inline util::JSON fixtureCommon() {
    util::JSON c(util::JSON::Object);
    c["iconsPerRow"] = 3;
    c["rowSpacing"] = 1.0;
    c["iconsPerColumn"] = 2;
    c["transitionExpandTime"] = 0.4;
    c["transitionCollapseTime"] = 0.3;
    // Red, green and blue are 0 and alpha is 0x80, about half black.
    c["backgroundDimmingColor"] = "#00000080";
    c["backgroundHeightFactor"] = 0.5;
    c["backgroundTopBottomMarginRatio"] = 1.0;
    c["background"] = "bg";
    // A prefix and not a sprite name: the sheet has "deco1", "deco2" and "deco4".
    c["decorationBase"] = "deco";
    c["handle"] = "handle";
    c["overlayNotificationBubble"] = "bubble";
    c["overlayDownloadIcon"] = "download";
    c["overlayUpdateIcon"] = "update";
    // This is the key under which standard registers the digit font; the two must stay the same.
    c["overlayNotificationFont"] = "count";
    c["pageDot"] = "dot";
    c["pageDotSelected"] = "dotOn";
    c["pageDotSpacing"] = 2.0;
    c["pageSpringStrength"] = 10.0;
    c["firstLastPageDrag"] = 0.25;
    return c;
}

// Products share the three icon sprites but have their own identifiers. "Game0" gives the scheme
// "veltraGame0", or "veltraGame0-v2" with its version, and tests claim these strings.
inline util::JSON fixtureProduct(const std::string& name) {
    util::JSON p(util::JSON::Object);
    p["name"] = name;
    p["icon"] = "icon";
    p["iconUpdate"] = "iconUp";
    p["iconNotInstalled"] = "iconNi";
    p["launchId"] = "veltra" + name;
    p["latestVersion"] = "v2";
    p["storeId"] = "id" + name;
    p["storeLinkId"] = "link" + name;
    return p;
}

// A catalog document and the files it names, put on the server under /v<version>/.
struct FixtureCatalog {
    // Starts out valid, so a test that needs one fault changes just that entry.
    util::JSON common = fixtureCommon();
    std::vector<util::JSON> products;
    std::vector<std::pair<std::string, std::string>> images;
    std::map<std::string, std::pair<std::string, std::string>> fonts;

    // The UI sheet and the digit font on the server (anything with put and url), the given products
    // named.
    template <class Server>
    static FixtureCatalog standard(Server& server, int productCount, const std::string& folder = "/v1/") {
        // Calling this again with the same folder puts the original files back, replacing damaged
        // ones.
        FixtureCatalog c;
        const std::vector<SpriteSpec> sprites = uiSprites();
        server.put(folder + "ui.json", sheetJson(sprites));
        server.put(folder + "ui.png", png(512, 512, sprites));
        const auto [font, image] = digitFont();
        server.put(folder + "digits.dat", font);
        server.put(folder + "digits.png", image);
        c.images.push_back({server.url(folder + "ui.json"), server.url(folder + "ui.png")});
        c.fonts["count"] = {server.url(folder + "digits.dat"), server.url(folder + "digits.png")};
        // Names count from 0, so three products are Game0, Game1 and Game2.
        for (int i = 0; i < productCount; ++i)
            c.products.push_back(fixtureProduct("Game" + std::to_string(i)));
        return c;
    }

    util::JSON document() const {
        util::JSON d(util::JSON::Object);
        d["common"] = common;
        // Set even when there are no products, so the document then holds an empty array and not a
        // missing key. The image and font containers below are set up for the same reason.
        d["products"] = util::JSON(util::JSON::Array);
        for (const util::JSON& p : products)
            d["products"].getArray().push_back(p);
        d["assets"]["images"] = util::JSON(util::JSON::Array);
        for (const auto& [desc, img] : images) {
            util::JSON e(util::JSON::Object);
            e["desc"] = desc;
            e["img"] = img;
            d["assets"]["images"].getArray().push_back(e);
        }
        d["assets"]["fonts"] = util::JSON(util::JSON::Object);
        for (const auto& [name, files] : fonts) {
            // The pair's first address is the data file and the second is the picture, matching
            // the order digitFont returns.
            d["assets"]["fonts"][name]["dat"] = files.first;
            d["assets"]["fonts"][name]["img"] = files.second;
        }
        return d;
    }
    Bytes bytes() const {
        // Kept in a local, since both iterators must come from the same string. The bytes carry no
        // terminating zero.
        const std::string text = document().toString();
        return Bytes(text.begin(), text.end());
    }
};

} // namespace veltrashelf::test
