/*
 * Tests reading sprite sheets and composites from JSON, down to the pixels drawn from a loaded
 * sheet. Sheet files are encoded into the bundle root of the graphics fixture or into a cloud
 * folder, then go through loadSheet, which needs a context and the image, or readSheetInfo, which
 * needs neither. Composites are mostly parsed from text in memory against sheets built by
 * sheetsWith. The fixture writes the common 32 x 16 image first, so a test has to supply only the
 * JSON.
 */
#include "DataFixture.h"

#include "data/SheetLoaderJSONOverload.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "gles2/ContextFixture.h"
#include "gr/Image.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <cmath>

namespace common_test {
namespace {

using game::SheetLoaderJSONOverload;

const Pixel BLACK{0, 0, 0, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};

// Both arguments are pasted in unescaped: app must not contain a quote, and frames is a
// comma-separated list of objects that may be empty.
std::string sheetJSON(const std::string& app, const std::string& frames) {
    return R"({"meta": {"app": ")" + app +
           R"(", "image": "s.png", "size": {"w": 32, "h": 16}, "format": "RGBA8888"},
               "frames": [)" +
           frames + "]}";
}

// The frames cover the left and right halves of the image. Only the second has a pivot, so the
// pair shows both the default and the rounding.
const char* const TWO_FRAMES = R"({"filename": "red", "frame": {"x": 0, "y": 0, "w": 16, "h": 16}},
                                  {"filename": "green.png", "frame": {"x": 16, "y": 0, "w": 16, "h": 16},
                                   "pivot": {"x": 2.5, "y": 3.49}})";

class SheetLoaderTest : public gr::gles2::test::ContextFixture {
protected:
    // The body runs after data is built, so the image lands in the bundle root. It is red for x 0
    // to 15 and green for 16 to 31.
    SheetLoaderTest() {
        data.write("images/hd/s.png", pngOf(32, 16, [](int x, int) { return x < 16 ? RED : GREEN; }));
    }

    void writeSheet(const std::string& app, const std::string& frames) {
        data.writeEncoded("images/hd/s.sheet.json", sheetJSON(app, frames));
    }

    // Gives one sheet under the key "s". The sprites share the same 4 x 4 area, since composites
    // look them up by name and these tests draw none of them.
    game::SheetLoader::SheetMap sheetsWith(const std::vector<std::string>& names) {
        lang::Ptr<game::SpriteSheet> sheet = new game::SpriteSheet();
        for (const std::string& name : names)
            sheet->createSprite(name, 0, 0, 4, 4, 2, 2, int(game::Sprite::UPRIGHT));
        return {{"s", sheet}};
    }

    lang::Ptr<game::CompoSpriteSet> parse(const std::string& json,
                                          const game::SheetLoader::SheetMap& sheets) {
        return loader.parseCompositeSet(util::JSON::parse(json), sheets);
    }

    // Read after the base fixture is constructed, so this is the folder that fixture set up, and
    // DataRoots does not delete it.
    DataRoots data{io::getBundleRoot()};
    // Declared after data, so it is built once the shared key and archive flag are set, and
    // destroyed before they are reset.
    SheetLoaderJSONOverload loader;
};

TEST_F(SheetLoaderTest, SheetFromACloudFolderDrawsItsImage) {
    addCloudDataDir("pack", "data_cloud/pack");
    // With the bundle copy gone, the image can only come from the cloud folder.
    data.remove("images/hd/s.png");
    data.write("data_cloud/pack/images/hd/s.png",
               pngOf(32, 16, [](int x, int) { return x < 16 ? RED : GREEN; }));
    data.write("data_cloud/pack/images/hd/s.sheet.json", encode(sheetJSON("Sheetwright", TWO_FRAMES)));

    const lang::Ptr<game::SpriteSheet> sheet = loader.loadSheet(context.ptr(), "images/hd/s.sheet.json");
    ASSERT_NE(sheet->getImage(), nullptr);
    // Frame names are kept whole, extension included.
    ASSERT_NE(sheet->getSprite("green.png"), nullptr);
    EXPECT_EQ(sheet->getSprite("green"), nullptr);
    // No pivot is given, so it is the middle of the frame: 16 / 2 = 8.
    EXPECT_EQ(sheet->getSprite("red")->getPivotX(), 8);
    // Pivots are rounded to the nearest integer: 2.5 becomes 3, and 3.49 becomes 3 as well.
    EXPECT_EQ(sheet->getSprite("green.png")->getPivotX(), 3);
    EXPECT_EQ(sheet->getSprite("green.png")->getPivotY(), 3);

    // With a default Anchor the position is the top left corner and the pivot is not subtracted.
    // Green covers x 0 to 15 and red x 20 to 35, so x 18 lies in the gap and y 24 below the
    // 16-pixel frames; both keep the clear colour.
    context->clear(0xFF000000, true, true, false);
    sheet->getSprite("green.png")->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 0, 0);
    sheet->getSprite("red")->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 20, 0);
    context->present();
    context->capture(::testing::TempDir() + "data_sheet.png");
    EXPECT_TRUE(near(pixel(8, 8), GREEN));
    EXPECT_TRUE(near(pixel(28, 8), RED));
    EXPECT_TRUE(near(pixel(18, 8), BLACK));
    EXPECT_TRUE(near(pixel(8, 24), BLACK));
}

TEST_F(SheetLoaderTest, AcceptedProducers) {
    // The producer is searched for inside the app text with case respected: other words may stand
    // before and after it, but the same word in lower case is refused.
    const struct {
        const char* app;
        bool accepted;
    } cases[] = {{"Adobe Animate 24.0", true},    {"Exported by Adobe", true}, {"adobe", false},
                 {"My Sheetwright 2 tool", true}, {"sheetwright", false},      {"", false}};
    for (const auto& c : cases) {
        // The same path is rewritten for each case, so the loader has to read the file again on
        // every call; a cached sheet would let refused producers pass.
        writeSheet(c.app, TWO_FRAMES);
        if (c.accepted) {
            EXPECT_EQ(loader.readSheetInfo("images/hd/s.sheet.json").frames.size(), 2u) << c.app;
            EXPECT_NE(lang::Ptr<game::SpriteSheet>(loader.loadSheet(context.ptr(), "images/hd/s.sheet.json")),
                      nullptr);
        } else {
            EXPECT_EQ(thrownText([&] { loader.readSheetInfo("images/hd/s.sheet.json"); }),
                      "Unsupported JSON sheet format")
                << c.app;
            EXPECT_EQ(thrownText([&] { loader.loadSheet(context.ptr(), "images/hd/s.sheet.json"); }),
                      "Unsupported JSON sheet format")
                << c.app;
        }
        const std::string compo = R"({"meta": {"app": ")" + std::string(c.app) + R"("}, "compo": []})";
        // thrownText answers "no exception" when nothing is thrown. An empty compo list is valid,
        // so only the producer decides here, and the message differs from that for sheets.
        EXPECT_EQ(thrownText([&] { parse(compo, {}); }),
                  c.accepted ? "no exception" : "Unsupported JSON composprite format")
            << c.app;
    }
}

TEST_F(SheetLoaderTest, SheetInfoWithAndWithoutStream) {
    writeSheet("Sheetwright", R"({"filename": "odd", "frame": {"x": 1, "y": 2, "w": 5, "h": 7}},
                                 {"filename": "round", "frame": {"x": 0, "y": 0, "w": 8, "h": 8},
                                  "pivot": {"x": 2.5, "y": 3.49},
                                  "stream": {"atlas": 2, "length": 100, "position": 64, "width": 10, "height": 12}},
                                 {"filename": "odd", "frame": {"x": 9, "y": 2, "w": 5, "h": 7}})");
    const game::SheetInfo info = loader.readSheetInfo("images/hd/s.sheet.json");
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 16);
    EXPECT_EQ(info.format, "RGBA8888");
    EXPECT_EQ(info.image, "s.png");
    EXPECT_TRUE(info.name.empty());
    // Three frames are listed, but two share the name "odd" and frames are stored by name.
    ASSERT_EQ(info.frames.size(), 2u);
    const game::SheetFrame& odd = info.frames.at("odd");
    EXPECT_EQ(odd.x, 9) << "a later frame of the same name replaces the earlier one";
    // The default pivot uses integer division: 5 / 2 = 2 and 7 / 2 = 3.
    EXPECT_EQ(odd.pivotX, 2);
    EXPECT_EQ(odd.pivotY, 3);
    // Without a stream member atlas is -1, which no index counted from 0 can be, while length and
    // position are 0.
    EXPECT_EQ(odd.atlas, -1);
    EXPECT_EQ(odd.length, 0);
    EXPECT_EQ(odd.position, 0);
    // The frame itself names neither format nor image; both are filled in from the sheet's meta.
    EXPECT_EQ(odd.format, "RGBA8888");
    EXPECT_EQ(odd.image, "s.png");
    const game::SheetFrame& round = info.frames.at("round");
    EXPECT_EQ(round.pivotX, 3);
    EXPECT_EQ(round.pivotY, 3);
    EXPECT_EQ(round.atlas, 2);
    EXPECT_EQ(round.length, 100);
    EXPECT_EQ(round.position, 64);
    EXPECT_EQ(round.streamWidth, 10);
    EXPECT_EQ(round.streamHeight, 12);

    data.writeEncoded("images/hd/nosize.sheet.json",
                      R"({"meta": {"app": "Adobe", "image": "s.png"}, "frames": []})");
    // Size and format are optional for the description: a missing size reads as 0 and a missing
    // format as empty text.
    const game::SheetInfo bare = loader.readSheetInfo("images/hd/nosize.sheet.json");
    EXPECT_EQ(bare.width, 0);
    EXPECT_TRUE(bare.format.empty());
}

TEST_F(SheetLoaderTest, CompositeParts) {
    // Has to exist before the parse, because it records only what is logged during its lifetime.
    LogRecorder log;
    const auto set = parse(R"({"meta": {"app": "Sheetwright"}, "compo": [
        {"name": "hero", "sprites": [
            {"name": "P", "x": 1, "y": 2},
            {"name": "Q", "x": 3, "y": 4, "scale": 2, "id": "left"},
            {"name": "R", "x": 5, "y": 6, "scale": [2, 3], "flip": [-1, 1], "angle": 90},
            {"name": "missing", "x": 0, "y": 0},
            {"name": "P", "x": 7, "y": 8, "id": 5}]},
        {"name": "empty", "sprites": []}]})",
                           sheetsWith({"P", "Q", "R"}));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(log.has(lang::log::ERROR, "Could not find sprite missing"));
    const auto& compos = set->getCompoSprites();
    ASSERT_EQ(compos.size(), 2u);
    const game::CompoSprite& hero = *compos.at("hero");
    // Five parts are listed and the unknown one is logged and dropped, which leaves four. The key
    // is the sprite name, with "#" and the id added when the id is text.
    ASSERT_EQ(hero.getEntryCount(), 4);
    // Reverse order; a non-text id counts as none.
    const char* const keys[] = {"P", "R", "Q#left", "P"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hero.getEntry(i)->key, keys[i]) << i;
    // The part listed last comes first, so entry 0 is the second "P" at x 7.
    EXPECT_EQ(hero.getEntry(0)->x, 7);
    // The first listed "P" is added last because of the reversal, and it takes over the key; the
    // other is reachable by index only.
    EXPECT_EQ(hero.getSpriteEntry("P")->x, 1) << "the shared key refers to the part added last";
    const auto* r = hero.getEntry(1);
    // A scale may be a pair for x and y or one number for both, as in entry 2. Angles are given in
    // degrees and stored in radians: 90 becomes about 1.5708.
    EXPECT_EQ(r->scaleX, 2);
    EXPECT_EQ(r->scaleY, 3);
    EXPECT_EQ(r->flipX, -1);
    EXPECT_FLOAT_EQ(r->angle, 1.5707964f);
    EXPECT_EQ(hero.getEntry(2)->scaleX, 2);
    EXPECT_EQ(hero.getEntry(2)->scaleY, 2);
    EXPECT_EQ(hero.getEntry(3)->angle, 0);

    // Without a compo member the result is null and not an exception, so callers have to check it.
    EXPECT_EQ(parse(R"({"meta": {"app": "Adobe"}})", {}), nullptr);
}

// Missing and mistyped members end in the JSON access errors, never a crash.
TEST_F(SheetLoaderTest, MalformedSheetsAndComposites) {
    // Size and stream members are read by the description only; the image by the sheet only.
    const struct {
        const char* json;
        // The flags differ where only one of the two calls reads the broken member. A size without
        // "h", for example, stops readSheetInfo but not loadSheet, while a missing image file does
        // the opposite.
        bool loadFails, infoFails;
    } sheets[] = {
        {R"({"frames": []})", true, true},
        {R"({"meta": {"app": "Adobe"}, "frames": []})", true, true},
        {R"({"meta": {"app": 5, "image": "s.png"}, "frames": []})", true, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png"}})", true, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png"}, "frames": {}})", true, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png"}, "frames": [{"frame": {"x": 0, "y": 0, "w": 1, "h": 1}}]})",
         true, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png"}, "frames": [{"filename": "a", "frame": {"x": "0"}}]})",
         true, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png"}, "frames": [{"filename": "a", "frame": {"x": 0, "y": 0, "w": 1, "h": 1}, "pivot": {"x": "a"}}]})",
         true, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png", "size": {"w": 1}}, "frames": []})", false, true},
        {R"({"meta": {"app": "Adobe", "image": "s.png"}, "frames": [{"filename": "a", "frame": {"x": 0, "y": 0, "w": 1, "h": 1}, "stream": {"atlas": 1}}]})",
         false, true},
        {R"({"meta": {"app": "Adobe", "image": "missing.png"}, "frames": []})", true, false},
        {R"({"meta": {"app": "Adobe", "image": "../../../outside.png"}, "frames": []})", true, false},
        {R"([1, 2])", true, true},
    };
    for (const auto& c : sheets) {
        data.writeEncoded("images/hd/bad.sheet.json", c.json);
        // Keeps the message, so a failed expectation shows which error came, or that none did.
        const std::string load = thrownText([&] {
            lang::Ptr<game::SpriteSheet>(loader.loadSheet(context.ptr(), "images/hd/bad.sheet.json"));
        });
        EXPECT_EQ(load != "no exception", c.loadFails) << c.json << ": " << load;
        const std::string info = thrownText([&] { loader.readSheetInfo("images/hd/bad.sheet.json"); });
        EXPECT_EQ(info != "no exception", c.infoFails) << c.json << ": " << info;
    }
    // Each text has one thing missing or mistyped. Some neighbours are accepted: scale may be a
    // single number but flip may not, and a numeric id is ignored while a numeric name is refused.
    const char* const composites[] = {
        R"({"compo": []})",
        R"({"meta": {"app": "Adobe"}, "compo": {}})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"sprites": []}]})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"name": "c"}]})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"name": "c", "sprites": [{"name": "P"}]}]})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"name": "c", "sprites": [{"name": "P", "x": 0, "y": 0, "flip": 1}]}]})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"name": "c", "sprites": [{"name": "P", "x": 0, "y": 0, "scale": [1]}]}]})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"name": "c", "sprites": [{"name": "P", "x": 0, "y": 0, "angle": "9"}]}]})",
        R"({"meta": {"app": "Adobe"}, "compo": [{"name": 3, "sprites": [{"name": "P", "x": 0, "y": 0}]}]})",
    };
    for (const char* json : composites) {
        // Goes through a stored file, so decryption and unpacking run before the composite is
        // parsed.
        data.writeEncoded("images/hd/bad.compo.json", json);
        // The sheet does contain "P", so an unknown sprite plays no part in these cases.
        EXPECT_THROW(lang::Ptr<game::CompoSpriteSet>(
                         loader.loadCompositeSetFile("images/hd/bad.compo.json", sheetsWith({"P"}))),
                     lang::Exception)
            << json;
    }
}

} // namespace
} // namespace common_test
