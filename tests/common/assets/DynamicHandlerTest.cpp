/*
 * Runs asset groups through their life in a DynamicHandler: loading, immediate and delayed
 * release, clearing, reloading and failing. Each test makes its handler through HandlerFixture,
 * names groups from that fixture, and compares what the handler reports with what is registered in
 * resources. The two can differ on purpose: a delayed release drops the reference count at once
 * but leaves the sheet registered until unloads are processed, so many tests check count and sheet
 * separately.
 */
#include "HandlerFixture.h"

#include "game/CompoSpriteSet.h"
#include "gr/Image.h"
#include "io/IOException.h"
#include "lua/LuaException.h"

#include <gtest/gtest.h>

namespace common_test {
namespace {

using Groups = std::vector<std::string>;

class DynamicHandlerTest : public HandlerFixture {};

TEST_F(DynamicHandlerTest, LoadTwiceReleaseOnce) {
    DynamicHandler& h = makeHandler();
    EXPECT_EQ(h.getImagePath(), "images/hd");
    EXPECT_FALSE(h.isEditorMode());
    h.load({"A"});
    // The group is already current, so the second load adds nothing to the counts. That is why a
    // single release below is enough to unload everything.
    h.load({"A"});
    EXPECT_TRUE(h.isLoadgroupLoaded("A"));
    EXPECT_EQ(refCount("a.sheet.json"), 1);
    EXPECT_EQ(refCount("shared.sheet.json"), 1);
    ASSERT_NE(sheet("a"), nullptr);
    ASSERT_NE(sheet("shared"), nullptr);
    EXPECT_NE(sheet("a")->getImage(), nullptr);
    const int64_t loaded = h.totalMemory();
    EXPECT_GT(loaded, 0) << "texture bytes of the context";
    EXPECT_EQ(h.maxMemory(), loaded);
    for (float seconds : progress)
        EXPECT_GT(seconds, 0);

    h.release({"A"});
    EXPECT_FALSE(h.isLoadgroupLoaded("A"));
    EXPECT_EQ(sheet("a"), nullptr);
    EXPECT_EQ(sheet("shared"), nullptr);
    EXPECT_TRUE(h.getAssets().empty());
    EXPECT_EQ(h.totalMemory(), 0);
    EXPECT_EQ(h.maxMemory(), loaded) << "the peak stays";
}

TEST_F(DynamicHandlerTest, TwoGroupsSharingAnAsset) {
    // Both passes do the same counting on the shared sheet, 2 after the load, 1 without A, 0
    // without B. They differ in when a sheet goes: release drops it once its count reaches 0,
    // delayRelease leaves it registered until processUnloads.
    for (const bool delayed : {false, true}) {
        SCOPED_TRACE(delayed ? "delayed" : "at once");
        DynamicHandler& h = makeHandler();
        h.load({"A", "B"});
        EXPECT_EQ(refCount("shared.sheet.json"), 2);
        delayed ? h.delayRelease({"A"}) : h.release({"A"});
        EXPECT_EQ(refCount("shared.sheet.json"), 1);
        EXPECT_NE(sheet("shared"), nullptr);
        // Only A lists this sheet, so its count is already 0 here and its presence depends on the
        // kind of release alone.
        EXPECT_EQ(sheet("a") != nullptr, delayed);
        delayed ? h.delayRelease({"B"}) : h.release({"B"});
        EXPECT_EQ(sheet("shared") != nullptr, delayed);
        h.processUnloads();
        EXPECT_EQ(sheet("shared"), nullptr);
        EXPECT_EQ(sheet("a"), nullptr);
        EXPECT_EQ(h.totalMemory(), 0);
        // makeHandler builds the new handler before the assignment destroys the old one. Resetting
        // first keeps two handlers from existing at once on the same resources.
        handler.reset();
    }
}

TEST_F(DynamicHandlerTest, DelayedReleaseThenLoadKeepsTheSheets) {
    DynamicHandler& h = makeHandler();
    h.load({"A"});
    // Kept for its address: finding the same pointer after the second load shows that the sheet
    // was taken back from the pending unloads and not read again.
    game::SpriteSheet* before = sheet("a");
    const int64_t memory = h.totalMemory();
    h.delayRelease({"A"});
    // refCount gives -100 for a path without a record, so 0 also shows that the record is still
    // there.
    EXPECT_EQ(refCount("a.sheet.json"), 0);
    h.load({"A"});
    EXPECT_EQ(sheet("a"), before);
    EXPECT_EQ(refCount("a.sheet.json"), 1);
    EXPECT_EQ(h.totalMemory(), memory);
}

TEST_F(DynamicHandlerTest, DelayClearKeepsSheetsUntilTheNextLoad) {
    DynamicHandler& h = makeHandler();
    h.load({"A", "B"});
    game::SpriteSheet* b = sheet("b");
    h.delayClear();
    EXPECT_FALSE(h.isLoadgroupLoaded("A"));
    // A and B list four assets between them, but the shared sheet has one record, which leaves
    // three.
    EXPECT_EQ(h.getAssets().size(), 3u);
    for (const char* file : {"a.sheet.json", "b.sheet.json", "shared.sheet.json"})
        EXPECT_EQ(refCount(file), 0) << file;
    EXPECT_NE(sheet("a"), nullptr);

    // The load raises b and shared from 0 to 1 before pending unloads are carried out, so they
    // survive with their old objects. Sheet a stays at 0 and goes, together with its record.
    h.load({"B"});
    EXPECT_EQ(sheet("a"), nullptr);
    EXPECT_FALSE(known("a.sheet.json"));
    EXPECT_EQ(sheet("b"), b);
    EXPECT_NE(sheet("shared"), nullptr);

    h.clear();
    EXPECT_EQ(sheet("b"), nullptr);
    EXPECT_TRUE(h.getAssets().empty());
    EXPECT_EQ(h.totalMemory(), 0);
}

TEST_F(DynamicHandlerTest, EditorModeNeverReleases) {
    DynamicHandler& h = makeHandler(true);
    EXPECT_TRUE(h.isEditorMode());
    h.load({"A"});
    ASSERT_NE(sheet("a"), nullptr);
    // Both kinds of release leave the group current in editor mode, so it still counts as loaded
    // afterwards.
    h.release({"A"});
    h.delayRelease({"A"});
    EXPECT_TRUE(h.isLoadgroupLoaded("A"));
    EXPECT_NE(sheet("a"), nullptr);
    // Nothing unloads on a queue either, even at count 0.
    h.delayClear();
    h.queue({"B"});
    EXPECT_NE(sheet("a"), nullptr);
}

TEST_F(DynamicHandlerTest, MissingFileIsCountedWithNoBytes) {
    DynamicHandler& h = makeHandler();
    // Nothing wrote this sheet's file. The load does not throw and still creates a counted record,
    // so a later release has something to count down.
    h.load({"M"});
    ASSERT_TRUE(known("missing.sheet.json"));
    EXPECT_FALSE(known("ignored.json")) << "type -1 is not an asset";
    const auto& record = h.getAssets().at("images/hd/missing.sheet.json");
    EXPECT_TRUE(record.counted);
    EXPECT_EQ(record.bytes, 0);
    EXPECT_EQ(h.totalMemory(), 0);
}

TEST_F(DynamicHandlerTest, CompositeSetsAreBuiltAfterTheSheetsAndDrawn) {
    DynamicHandler& h = makeHandler();
    // The composite draws both a and b, but group C lists only a, so B has to be loaded for the
    // second sprite. C also lists its composite files before the sheet, which is why the sets
    // cannot simply be built in list order.
    h.load({"B", "C"});
    // The set is registered under the file name without its extensions, here 0.compo.json.
    game::CompoSpriteSet* set = resources.getCompoSpriteSet("0");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(resources.getCompoSpriteSet("empty"), nullptr) << "a set without composites is not registered";
    ASSERT_EQ(set->getCompoSprites().size(), 1u);
    game::CompoSprite* hero = resources.getCompoSprite("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->getEntryCount(), 2);

    context->clear(0xFF000000, true, true, false);
    hero->draw(context.ptr(), game::Anchor(), 0, 0);
    context->present();
    context->capture(::testing::TempDir() + "data_compo.png");
    // The sprites are placed at (4, 4) and (12, 4). Red at (3, 3) means that the position is not
    // the top left corner; 8 pixels centred on x 4 cover 0 to 7, those on x 12 cover 8 to 15, and
    // x 20 shows the cleared background.
    EXPECT_TRUE(near(pixel(3, 3), RED));
    EXPECT_TRUE(near(pixel(12, 3), GREEN));
    EXPECT_TRUE(near(pixel(20, 3), BLACK));

    h.release({"C"});
    EXPECT_EQ(resources.getCompoSpriteSet("0"), nullptr);
    EXPECT_EQ(resources.getCompoSprite("hero"), nullptr);
}

TEST_F(DynamicHandlerTest, ReloadRebuildsFilesAndKeepsAtlases) {
    DynamicHandler& h = makeHandler();
    h.load({"A", "C", "X"});
    // A sheet built in memory under the atlas's name, as the dynamic atlases are.
    lang::Ptr<game::SpriteSheet> atlas = new game::SpriteSheet();
    resources.addSpriteSheet("atlas_DYNAMIC_ATLAS_0", atlas.get());
    game::SpriteSheet* before = sheet("a");
    const int64_t memory = h.totalMemory();

    h.reload();
    EXPECT_NE(sheet("a"), nullptr);
    EXPECT_NE(sheet("a"), before) << "read again";
    // No file exists to rebuild this sheet from, so a reload that dropped it could not bring it
    // back.
    EXPECT_EQ(sheet("atlas_DYNAMIC_ATLAS_0"), atlas.get());
    // Sheets are back as soon as reload returns, while composite sets wait for processLoads. Code
    // running between the two calls must cope with a null set.
    EXPECT_EQ(resources.getCompoSpriteSet("0"), nullptr) << "queued until the next processing";
    h.processLoads();
    EXPECT_NE(resources.getCompoSpriteSet("0"), nullptr);
    EXPECT_EQ(h.totalMemory(), memory);
}

TEST_F(DynamicHandlerTest, ReleaseAtCountZeroUnloadsWhatIsStillRegistered) {
    DynamicHandler& h = makeHandler();
    h.load({"A"});
    // A second listing of the id, added while the group is current, finds the count at 0 on the way out.
    run(R"(handler.addreq({A = {"GA"}}))");
    // GA is now listed twice under A but was counted once. The first listing takes the counts from
    // 1 to 0, the second finds them at 0 and unloads at once, even though this is the delayed
    // call.
    h.delayRelease({"A"});
    EXPECT_EQ(sheet("a"), nullptr);
    EXPECT_FALSE(known("a.sheet.json"));
    EXPECT_EQ(h.totalMemory(), 0);
}

TEST_F(DynamicHandlerTest, PrintedStates) {
    DynamicHandler& h = makeHandler();
    h.load({"A", "B", "M"});
    h.delayRelease({"B", "M"});
    // Counts the assets of C without loading them, which gives the composite files their state of
    // wanted but not loaded.
    h.addToCurrent("C");
    LogRecorder log;
    h.printLoaded();
    // The state combines two facts, whether the asset is loaded and whether its count is above 0.
    // Sheet b is loaded at count 0, missing is neither loaded nor counted any more, and shared
    // went from 2 to 1 and stays. The rows are in path order, as assetStates returns them.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"images/hd/0.compo.json", "NOT LOADED BUT WILL BE LOADED"},
        {"images/hd/a.sheet.json", "LOADED AND OK"},
        {"images/hd/b.sheet.json", "LOADED BUT WILL BE UNLOADED"},
        {"images/hd/empty.compo.json", "NOT LOADED BUT WILL BE LOADED"},
        {"images/hd/missing.sheet.json", "UNDEFINED"},
        {"images/hd/shared.sheet.json", "LOADED AND OK"}};
    EXPECT_EQ(h.assetStates(), want);
    for (const auto& [path, state] : want)
        EXPECT_TRUE(log.has(lang::log::INFO, path + ": " + state)) << path;
}

TEST_F(DynamicHandlerTest, UnknownGroupsWarn) {
    DynamicHandler& h = makeHandler();
    LogRecorder log;
    h.load({"NOPE"});
    h.release({"NOPE"});
    // One warning comes from the load and one from the release; neither call throws or creates a
    // record.
    EXPECT_EQ(log.count("Asset requirements missing for NOPE"), 2);
    EXPECT_TRUE(h.getAssets().empty());
}

TEST_F(DynamicHandlerTest, ProfileScriptErrors) {
    DynamicHandler& h = makeHandler();
    run(R"(profiles.GA = "other")");
    EXPECT_EQ(h.selectAssetProfile("GA"), "other");
    // A number is refused although Lua could convert it to a string. The error surfaces from load,
    // which asks the script for the profile of each asset id.
    run(R"(platform.Profiles.selectAssetProfile = function(id) return 3 end)");
    EXPECT_THROW(h.load({"A"}), lua::LuaException);
    run(R"(platform.Profiles.selectAssetProfile = function(id) error("no profile") end)");
    EXPECT_THROW(h.selectAssetProfile("GA"), lua::LuaException);
    run(R"(platform.Profiles = nil)");
    EXPECT_EQ(thrownText([&] { h.selectAssetProfile("GA"); }),
              "Tried to get a Lua table from index 'Profiles', but type was NIL");
}

TEST_F(DynamicHandlerTest, NamesAboveTheDataRootAreRefused) {
    // Names are resolved from images/hd. Four steps up pass two levels beyond the root, while
    // ../hd/b.sheet.json leads back into the same directory.
    writeLoadList("hd", R"({"GA": [{"filename": "../../../../outside.sheet.json", "type": 0}],
                            "GB": [{"filename": "../hd/b.sheet.json", "type": 0}]})");
    // Written as images/hd/outside.sheet.json, so the last check would also notice a handler that
    // dropped the leading steps and loaded this file instead.
    writeSheet("outside", RED);
    DynamicHandler& h = makeHandler();
    h.load({"B"});
    EXPECT_NE(sheet("b"), nullptr) << "a .. that stays inside";
    EXPECT_THROW(h.load({"A"}), io::IOException);
    EXPECT_EQ(sheet("outside"), nullptr);
}

} // namespace
} // namespace common_test
