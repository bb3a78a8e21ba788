/*
 * Tests how the handler cuts frames out of stream-packed sheets and packs them into atlases made
 * at run time, while plain sheets are queued whole. The fixture writes sheets, streams and a load
 * list to disk, then names the groups each level needs through the script. The tests queue sprites
 * or groups and check three things: the sheets in resources, the reference counts in getAssets and
 * the pixels read back. Queueing, loading and unloading are separate steps, so several tests check
 * the state before and after processLoads or processUnloads.
 */
#include "StreamFixture.h"

#include "lang/Exception.h"

#include <gtest/gtest.h>

namespace common_test {
namespace {

// The in-game groups of the profile "hd": the stream-packed sheet ig (RGBA8888, frames r, g, wide and
// bare), ig4 (RGBA4444, frame q), the plain sheet a of the fixture, a ground sheet and the composite
// sets of the fixture.
class AtlasTest : public HandlerFixture {
protected:
    AtlasTest() {
        writeSheet("ground", GREEN);
        StreamFile ig;
        // wide is 1025 pixels, one more than 1024, so it needs the next larger bin. bare has no
        // stream block, so nothing is ever drawn for it.
        writeStreamSheet("ig", "RGBA8888", 1100, 16,
                         {streamedFrame(ig, "r", 1, 1, 10, 10, RED),
                          streamedFrame(ig, "g", 20, 2, 20, 5, GREEN, 1, 1),
                          streamedFrame(ig, "wide", 0, 14, 1025, 1, BLUE), FrameEntry{"bare", 60, 0, 4, 4}},
                         ig);
        StreamFile ig4;
        // 4 x 4 pixels of two bytes each, 32 bytes, the size that the frame entry repeats.
        const Bytes q(4 * 4 * 2, 0xF0);
        const int32_t position = ig4.add(padding(0, 0), q);
        writeStreamSheet("ig4", "RGBA4444", 8, 8, {{"q", 0, 0, 4, 4, 0, position, int(q.size()), 4, 4}}, ig4);
        // Type 2 marks the stream-packed sheets, 0 the plain ones and 1 the composite set.
        writeLoadList("hd", R"({
            "INGAME": [{"filename": "ig.sheet.json", "type": 2}, {"filename": "ig4.sheet.json", "type": 2},
                       {"filename": "a.sheet.json", "type": 0}],
            "INGAME_GROUNDS": [{"filename": "ground.sheet.json", "type": 0}],
            "GC": [{"filename": "0.compo.json", "type": 1}, {"filename": "a.sheet.json", "type": 0},
                   {"filename": "b.sheet.json", "type": 0}]})");
        // The profile's folder is imagePath joined with the profile.
        run(R"(game.imagePath = "images")");
        makeHandler();
        // LEVEL needs both groups, while themeA and other need GC alone; the tests on groups and
        // themes rely on this.
        run(R"(handler.addreq({LEVEL = {"INGAME", "GC"}, themeA = {"GC"}, other = {"GC"}}))");
    }

    // The frames hold positions inside the stream, so each block must have been added to file
    // before its bytes are written here.
    void writeStreamSheet(const std::string& name, const std::string& format, int w, int h,
                          const std::vector<FrameEntry>& frames, const StreamFile& file) {
        data.writeEncoded("images/hd/" + name + ".sheet.json",
                          sheetJSON(name + ".stream", w, h, format, frames));
        data.write("images/hd/" + name + ".stream", file.bytes);
    }

    // Null for an unknown sprite, so two unknown sprites compare as equal.
    game::SpriteSheet* sheetOf(const std::string& sprite) {
        const game::Sprite* found = resources.getSprite(sprite);
        return found ? found->getSheet() : nullptr;
    }

    static std::string atlas(int n) { return "INGAME_DYNAMIC_ATLAS_" + std::to_string(n); }
};

TEST_F(AtlasTest, InGameFramesArePackedOneFamilyPerAtlas) {
    // r and g share an atlas, wide gets one of its own and q, having another pixel format, a
    // third. The plain sheet's frame a takes none, which leaves index 3 unused.
    handler->queueImplInGame({"r", "g", "wide", "q", "a"}, true);
    EXPECT_EQ(sheet("ig"), nullptr) << "the packed sheet itself is not loaded";
    ASSERT_NE(sheet(atlas(0)), nullptr);
    ASSERT_NE(sheet(atlas(1)), nullptr);
    ASSERT_NE(sheet(atlas(2)), nullptr);
    EXPECT_EQ(sheet(atlas(3)), nullptr);
    EXPECT_EQ(sheetOf("r"), sheetOf("g"));
    EXPECT_NE(sheetOf("r"), sheetOf("wide"));
    EXPECT_NE(sheetOf("r"), sheetOf("q"));
    EXPECT_EQ(sheetOf("wide")->getImage()->getWidth(), 1026) << "a 2048 bin shrunk to the block, plus one";
    EXPECT_EQ(handler->getAssets().at(atlas(0)).refCount, 1);

    // r (10 x 10) and g (21 x 6 with its padding) in one atlas: each sprite shows its own colour.
    game::SpriteSheet* packed = sheetOf("r");
    const Bytes rgba = readBack(packed->getImage());
    const int width = packed->getImage()->getWidth();
    // The first and the last texel of each sprite are read, so a wrong position shows as well as a
    // wrong size.
    for (const auto& [name, colour] : {std::pair{"r", RED}, {"g", GREEN}}) {
        const game::Sprite* sprite = resources.getSprite(name);
        EXPECT_EQ(texel(rgba, width, sprite->getX(), sprite->getY()), colour) << name;
        EXPECT_EQ(texel(rgba, width, sprite->getX() + sprite->getWidth() - 1,
                        sprite->getY() + sprite->getHeight() - 1),
                  colour)
            << name;
    }
    // The block is 21 wide with its padding, but the sprite covers only the 20 of the frame.
    EXPECT_EQ(resources.getSprite("g")->getWidth(), 20);
    // The far corner belongs to neither block, so it still has the fill colour.
    EXPECT_EQ(texel(rgba, width, width - 1, packed->getImage()->getHeight() - 1), FILL);

    // The frame of a sheet without streams queues that sheet whole.
    EXPECT_EQ(sheet("a"), nullptr);
    // The sheet has a record as soon as it is queued, before there is any image; processLoads
    // makes the image.
    EXPECT_EQ(handler->getAssets().at("images/hd/a.sheet.json").kind, 0);
    handler->processLoads();
    EXPECT_NE(sheet("a"), nullptr);

    // r covers x 0 to 9 and g, drawn at 12, x 12 to 31 and y 0 to 4. The last pixel checked, (5,
    // 12), is below r and shows the cleared black.
    context->clear(0xFF000000, true, true, false);
    resources.getSprite("r")->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 0, 0);
    resources.getSprite("g")->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 12, 0);
    context->present();
    context->capture(::testing::TempDir() + "ingame_atlas.png");
    EXPECT_TRUE(near(pixel(5, 5), RED));
    EXPECT_TRUE(near(pixel(20, 2), GREEN));
    EXPECT_TRUE(near(pixel(5, 12), BLACK));
}

TEST_F(AtlasTest, AtlasNamesStartAtTheFirstFreeIndexAndReleaseCounts) {
    // Added to resources directly, so the name is in use although the handler has no record of it.
    const lang::Ptr<game::SpriteSheet> taken = new game::SpriteSheet();
    resources.addSpriteSheet(atlas(0), taken.get());
    handler->queueImplInGame({"r"}, true);
    EXPECT_EQ(sheet(atlas(0)), taken.get());
    ASSERT_NE(sheet(atlas(1)), nullptr);
    EXPECT_EQ(sheetOf("r"), sheet(atlas(1)));
    // The release walk stops at index 0, which has no record.
    handler->releaseInGame();
    EXPECT_NE(sheet(atlas(1)), nullptr);

    // Index 0 is free again while 1 is still in use: g goes to 0, so the search takes the first
    // gap and not the index after the last.
    resources.releaseSpriteSheet(atlas(0), false);
    handler->queueImplInGame({"g"}, true);
    ASSERT_NE(sheet(atlas(0)), nullptr);
    // This takes the count from 1 to 0 and leaves the sheet and its record; releaseInGame then
    // removes both.
    handler->releaseImplInGame(true);
    EXPECT_NE(sheet(atlas(0)), nullptr) << "kept while its count is only lowered";
    EXPECT_EQ(handler->getAssets().at(atlas(0)).refCount, 0);
    handler->releaseInGame();
    EXPECT_EQ(sheet(atlas(0)), nullptr);
    EXPECT_EQ(handler->getAssets().count(atlas(0)), 0u);
}

TEST_F(AtlasTest, InGameSheetNamesAreQueuedWhole) {
    // This sheet is in images/common and not in the profile's folder; the key of its record shows
    // which folder the bare name was resolved to.
    data.writeEncoded("images/common/extra.sheet.json",
                      R"({"meta": {"app": "Sheetwright", "image": "extra.png"}, "frames": [
                          {"filename": "e", "frame": {"x": 0, "y": 0, "w": 8, "h": 8}}]})");
    data.write("images/common/extra.png", pngOf(8, 8, [](int, int) { return BLUE; }));
    handler->queueImplInGame({"extra.sheet.json"}, false);
    EXPECT_EQ(handler->getAssets().at("images/common/extra.sheet.json").refCount, 1);
    EXPECT_NE(sheet("extra"), nullptr) << "loaded since queue-only was clear";
}

TEST_F(AtlasTest, QueueAssetsRecordsWhatItMadeUnderTheName) {
    LogRecorder log;
    // A table as the second argument is logged and not thrown, and no group is recorded.
    run(R"(handler.queueAssets("r", {"LEVEL"}))");
    EXPECT_TRUE(log.has(lang::log::ERROR, "loadAssets: ids can't be a table"));
    EXPECT_TRUE(handler->getAssetGroups().empty());

    // The composite set of GC names a and b: both plain sheets are queued, r and q are packed.
    run(R"(handler.queueAssets({"r", "q"}, "LEVEL"))");
    // Plain sheets come first, then the atlases, one for each pixel format, named after the group.
    // Sheet a is named by several lists but appears once.
    const std::vector<std::string> expected = {"images/hd/a.sheet.json", "images/hd/b.sheet.json",
                                               "LEVEL_DYNAMIC_ATLAS_0", "LEVEL_DYNAMIC_ATLAS_1"};
    ASSERT_EQ(handler->getAssetGroups().count("LEVEL"), 1u);
    EXPECT_EQ(handler->getAssetGroups().at("LEVEL"), expected);
    EXPECT_NE(sheet("LEVEL_DYNAMIC_ATLAS_0"), nullptr);
    EXPECT_EQ(sheet("a"), nullptr) << "nothing is loaded here";

    // Neither an unknown name nor a number changes a count.
    run(R"(handler.releaseAssetGroup("unknown"))");
    run(R"(handler.releaseAssetGroup(12))");
    EXPECT_EQ(handler->getAssets().at("LEVEL_DYNAMIC_ATLAS_0").refCount, 1);
    // The count falls at once, but the sheet stays until processUnloads.
    run(R"(handler.releaseAssetGroup("LEVEL", false))");
    EXPECT_EQ(handler->getAssets().at("LEVEL_DYNAMIC_ATLAS_0").refCount, 0);
    EXPECT_NE(sheet("LEVEL_DYNAMIC_ATLAS_0"), nullptr) << "always delayed";
    handler->processUnloads();
    EXPECT_EQ(sheet("LEVEL_DYNAMIC_ATLAS_0"), nullptr);
    EXPECT_EQ(handler->getAssetGroups().count("LEVEL"), 1u) << "the list stays";

    // getAssetGroup answers from the addreq table, not from the lists that queueAssets recorded.
    EXPECT_EQ(handler->getAssetGroup("LEVEL"), (std::vector<std::string>{"INGAME", "GC"}));
    EXPECT_TRUE(handler->getAssetGroup("none").empty());
}

TEST_F(AtlasTest, EmptyBlockIsRefusedByName) {
    StreamFile file;
    // The block has width 0, height 4 and no bytes. file is passed by reference and add runs while
    // the arguments are evaluated, so the stream written already includes this block.
    writeStreamSheet("ig", "RGBA8888", 8, 8, {{"flat", 0, 0, 4, 4, 0, file.add(padding(0, 0), {}), 0, 0, 4}},
                     file);
    EXPECT_EQ(thrownText([&] { handler->queueImplInGame({"flat"}, true); }),
              "Stream block of frame flat in ig.stream: no pixels to pack");
    EXPECT_EQ(sheet(atlas(0)), nullptr);
}

TEST_F(AtlasTest, UnsupportedCompositeToolThrows) {
    // Replaces the fixture's composite set after the handler was made; the error appears only when
    // a group using it is queued.
    data.writeEncoded("images/hd/0.compo.json", R"({"meta": {"app": "Other"}, "compo": []})");
    EXPECT_EQ(thrownText([&] { handler->queueImplAssets({"r"}, {"GC"}, "x"); }),
              "Unsupported JSON composprite format");
}

// Here the stream blocks go back to their places in a sheet of the full size, instead of into an
// atlas.
TEST_F(AtlasTest, AllThemesBuildsTheInGameSheetsWhole) {
    LogRecorder log;
    run("handler.queueAllThemes(1, 2)");
    game::SpriteSheet* ig = sheet("ig");
    ASSERT_NE(ig, nullptr);
    EXPECT_EQ(resources.getSprite("r")->getSheet(), ig);
    const Bytes rgba = readBack(ig->getImage());
    EXPECT_EQ(texel(rgba, 1100, 1, 1), RED);
    // g is at (20, 2) with one pixel of padding, so its block starts at (19, 1) and the padding is
    // green too. (60, 0) belongs to bare, which has no block.
    EXPECT_EQ(texel(rgba, 1100, 19, 1), GREEN);
    EXPECT_EQ(texel(rgba, 1100, 60, 0), FILL);
    // The error is only logged: the sheet is built and counted all the same.
    EXPECT_TRUE(
        log.has(lang::log::ERROR, "Sheet images/hd/ig.sheet.json needs to be packed with stream!!!!!!"));
    EXPECT_EQ(handler->getAssets().at("images/hd/ig.sheet.json").refCount, 1);
    EXPECT_EQ(handler->getAssets().at("images/hd/ground.sheet.json").refCount, 1);
    EXPECT_EQ(sheet("ground"), nullptr) << "the grounds wait for the next load";
    // Both groups need only GC, yet just themeA counts as loaded, so the answer depends on the
    // group and not on its assets alone.
    EXPECT_TRUE(handler->isLoadgroupLoaded("themeA"));
    EXPECT_FALSE(handler->isLoadgroupLoaded("other"));
    handler->processLoads();
    EXPECT_NE(sheet("ground"), nullptr);
}

} // namespace
} // namespace common_test
