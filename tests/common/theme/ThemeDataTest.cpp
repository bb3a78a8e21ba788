/*
 * Builds themes from Lua table texts and checks what becomes of them: which layers are kept and
 * how they are numbered, which tags make a layer active, how water layers follow a level, and how
 * extra sprites are stored per layer and drawn. The active tags and the water switch sit in a
 * state shared by all themes, not in the theme itself. A level's settings change that state, and a
 * layer's active flag follows from it. The dynamic tests add a handler that loads the sheets of
 * active layers.
 */
#include "theme/ThemeData.h"

#include "RecordingContext.h"
#include "assets/HandlerFixture.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "lang/Exception.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using common_test::LogRecorder;

class ThemeDataTest : public ::testing::Test {
protected:
    // The shared state outlives a theme, so tags left by one test would decide which layers are
    // active in the next.
    void SetUp() override { ThemeData::shared() = ThemeData::SharedState(); }
    void TearDown() override { ThemeData::shared() = ThemeData::SharedState(); }

    // Runs the expression as an assignment to a global and fetches that global. The next call
    // overwrites the global, but a table fetched earlier stays usable, which lets a test hold two
    // levels at once.
    lua::LuaTable table(const std::string& expression) {
        const std::string script = "value = " + expression;
        state.doBuffer(script.data(), script.size(), "theme", nullptr);
        return state.getGlobals()->getTable("value");
    }
    // Both scores default to 5, so a layer that asks for 6 or 9 is above the device. The theme is
    // not dynamic and gets no handler.
    std::unique_ptr<ThemeData> make(const std::string& expression, int32_t performance = 5,
                                    int32_t memory = 5) {
        return std::make_unique<ThemeData>(table(expression), performance, memory, false, nullptr);
    }

    lua::LuaState state;
};

TEST_F(ThemeDataTest, TheLayersFormSplitsAtTheSeparatorAndCountsDroppedLayers) {
    // By position a layer holds the sprite name second, then parallax, scale, repeat and x; the
    // rest goes by key. The empty table in the middle is the separator between background and
    // foreground.
    auto theme = make(R"({color = {r = 0.5, g = "0.25"}, tags = {"sky", 3}, dynamicLoadgroups = {"d1", "d2"},
        waterLevel = 2,
        layers = {{"", "sky", 0.2, 2, false, 9, tag = "sky", mirrored = true, v = 3, yPos = "7",
                   fillBelow = {r = 300, g = 2.9, a = -1, offsetY = 0.5}},
                  {"", "hills", allowedAtPerformanceScore = 6},
                  {},
                  {"", "water", layerType = "water", tag = 5},
                  {"", "bush", allowedAtMemoryScore = 9},
                  {"", "front", layerType = "ground", drawWithAdditiveBlending = 1}}})");
    EXPECT_FLOAT_EQ(theme->colour[0], 0.5f);
    // A number written as a string counts as a number, and the missing b becomes 0.
    EXPECT_FLOAT_EQ(theme->colour[1], 0.25f);
    EXPECT_FLOAT_EQ(theme->colour[2], 0);
    // Tags are keyed by their Lua position, from 1, and the number 3 becomes the text "3".
    EXPECT_EQ(theme->tags, (std::map<int, std::string>{{1, "sky"}, {2, "3"}}));
    EXPECT_EQ(theme->dynamicLoadgroups, (std::set<std::string>{"d1", "d2"}));
    ASSERT_EQ(theme->getBackgroundLayers().size(), 1u);
    // Of the three layers after the separator bush is dropped, as its memory score 9 is above 5;
    // hills, asking for performance 6, is missing from the background likewise.
    ASSERT_EQ(theme->getForegroundLayers().size(), 2u);
    ASSERT_EQ(theme->getLayers().size(), 3u);

    const ThemeLayerData& sky = *theme->getBackgroundLayers()[0];
    EXPECT_EQ(sky.spriteName, "sky");
    EXPECT_EQ(sky.index, 1);
    EXPECT_FLOAT_EQ(sky.parallax, 0.2f);
    EXPECT_FLOAT_EQ(sky.scale, 2);
    EXPECT_FALSE(sky.repeat);
    EXPECT_FLOAT_EQ(sky.x, 9);
    EXPECT_TRUE(sky.mirrored);
    EXPECT_FLOAT_EQ(sky.v, 3);
    EXPECT_FLOAT_EQ(sky.yPos, 7);
    EXPECT_TRUE(sky.fillBelow);
    // Fill colours keep the low byte of the whole number: 300 becomes 44, 2.9 becomes 2 and -1
    // becomes 255. The missing b is 0.
    EXPECT_EQ(sky.fillColour[0], 300 & 0xFF);
    EXPECT_EQ(sky.fillColour[1], 2);
    EXPECT_EQ(sky.fillColour[2], 0);
    EXPECT_EQ(sky.fillColour[3], 255);
    EXPECT_FLOAT_EQ(sky.fillOffsetY, 0.5f);

    const ThemeLayerData& water = *theme->getForegroundLayers()[0];
    EXPECT_EQ(water.index, 3); // the dropped hills still count, the separator does not
    EXPECT_EQ(water.layerType, 2);
    EXPECT_EQ(water.tag, "5");
    // The theme's waterLevel 2 moves a water layer by -20 a level.
    EXPECT_FLOAT_EQ(water.offsetY, -40);
    const ThemeLayerData& front = *theme->getForegroundLayers()[1];
    // Counted on from water's 3: the dropped bush takes 4, so front is 5.
    EXPECT_EQ(front.index, 5);
    EXPECT_EQ(front.layerType, 1);
    EXPECT_FALSE(front.drawWithAdditiveBlending); // only booleans count
    EXPECT_TRUE(front.repeat);
    // 4 is the default x of a layer that gives none.
    EXPECT_FLOAT_EQ(front.x, 4);
    EXPECT_EQ(theme->layerTags, (std::set<std::string>{"5", "sky"}));

    // An empty tag set gets "ground": untagged layers are active, tagged ones not.
    EXPECT_EQ(ThemeData::shared().activeLayerTags, (std::set<std::string>{"ground"}));
    EXPECT_FALSE(sky.active);
    EXPECT_TRUE(front.active);
}

TEST_F(ThemeDataTest, TheSplitFormCountsBackgroundPositions) {
    auto theme = make(R"({color = {}, bgLayers = {{"", "a", allowedAtPerformanceScore = 9}, {"", "b"}},
        fgLayers = {{"", "c"}, {"", "d", allowedAtMemoryScore = 9}}})");
    ASSERT_EQ(theme->getBackgroundLayers().size(), 1u);
    // The dropped "a" still takes position 1.
    EXPECT_EQ(theme->getBackgroundLayers()[0]->index, 2);
    // The memory score 9 does not drop "d" here, unlike bush in the form with a single list.
    ASSERT_EQ(theme->getForegroundLayers().size(), 2u);
    // The foreground is numbered on from the one background layer that was kept: 1 + 1 and 1 + 2.
    EXPECT_EQ(theme->getForegroundLayers()[0]->index, 2);
    EXPECT_EQ(theme->getForegroundLayers()[1]->index, 3);
}

TEST_F(ThemeDataTest, MalformedTablesThrowTheTableError) {
    // color is needed in either form. Without layers the split form is expected, and then both
    // lists have to be tables: a missing fgLayers is reported even though bgLayers is fine.
    const std::pair<const char*, const char*> cases[] = {
        {"{color = 3, layers = {}}", "Tried to get a Lua table from index 'color', but type was NUMBER"},
        {"{layers = {}}", "Tried to get a Lua table from index 'color', but type was NIL"},
        {"{color = {}, bgLayers = {}}", "Tried to get a Lua table from index 'fgLayers', but type was NIL"},
        {"{color = {}, fgLayers = {}, bgLayers = 'x'}",
         "Tried to get a Lua table from index 'bgLayers', but type was STRING"},
    };
    for (const auto& [expression, message] : cases) {
        try {
            make(expression);
            // Reached only if nothing was thrown; an exception of another type is not caught here
            // and fails the test too.
            ADD_FAILURE() << expression;
        } catch (const lua::LuaException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // Mistyped entries take their defaults.
    auto theme = make(
        R"({color = {}, tags = "x", layers = {{"", {}, "x", {}, 3, false, fillBelow = 1, tag = {}}, 7}})");
    // The entry 7 is no table and is passed over, while the layer with the mistyped fields is
    // kept.
    ASSERT_EQ(theme->getLayers().size(), 1u);
    const ThemeLayerData& layer = *theme->getLayers()[0];
    EXPECT_EQ(layer.spriteName, "");
    EXPECT_FLOAT_EQ(layer.parallax, 1);
    // The 3 in the place of repeat is no boolean, so the default true holds; likewise false is no
    // number for x, and 1 no table for fillBelow.
    EXPECT_TRUE(layer.repeat);
    EXPECT_FLOAT_EQ(layer.x, 4);
    EXPECT_FALSE(layer.fillBelow);
    EXPECT_TRUE(theme->tags.empty());
}

TEST_F(ThemeDataTest, LevelSettingsChooseTheTags) {
    auto theme = make(R"({color = {}, tags = {"day", "night"}, layers = {{"", "x"}}})");
    // A level's own themeLayerTags go in as text: activeIndex 2.7 is cut to "2", a 4 in the list
    // becomes "4.000000". background picks from the theme's tags by position, so 2 gives "night",
    // and 3, which has none, gives "3". A level with a water table adds "water", one without adds
    // "ground".
    const struct {
        const char* level;
        std::set<std::string> tags;
    } cases[] = {
        {"{themeLayerTags = {'t', activeIndex = 2.7}}", {"2", "t", "ground"}},
        {"{themeLayerTags = {'t', 4}, water = {}}", {"4.000000", "t", "water"}},
        {"{background = 2}", {"night", "ground"}},
        {"{background = 3}", {"3", "ground"}},
        {"{}", {"ground"}},
    };
    for (const auto& c : cases) {
        // The same theme goes through all cases: each call replaces the active tags, so nothing of
        // the case before may remain.
        theme->applyLevelSettings(table(c.level));
        EXPECT_EQ(ThemeData::shared().activeLayerTags, c.tags) << c.level;
    }
}

TEST_F(ThemeDataTest, WaterLayersFollowTheLevelOnce) {
    auto theme =
        make(R"({color = {}, waterLevel = 1, layers = {{"", "w", layerType = "water", tag = "water"}}})");
    ThemeLayerData& water = *theme->getLayers()[0];
    // The theme's own water level gives -20. The layer is inactive because no level has made the
    // tag "water" active yet.
    EXPECT_FLOAT_EQ(water.offsetY, -20);
    EXPECT_FALSE(water.active);
    const lua::LuaTable first = table("{water = {waterLevel = 1}, physicsToWorld = 20}");
    const lua::LuaTable second = table("{water = {waterLevel = 3}, physicsToWorld = 20}");
    theme->applyLevelSettings(first);
    theme->applyWaterLevelOffset();
    // The level adds its waterLevel times physicsToWorld: -20 - 1 * 20.
    EXPECT_FLOAT_EQ(water.offsetY, -40);
    EXPECT_TRUE(water.active);
    theme->applyLevelSettings(second);
    theme->applyWaterLevelOffset();
    // The new level's offset replaces that of the first instead of adding to it: -20 - 3 * 20 =
    // -80, not -100.
    EXPECT_FLOAT_EQ(water.offsetY, -80);
    theme->applyLevelSettings(second);
    theme->applyWaterLevelOffset();
    // Applying the same level again moves nothing.
    EXPECT_FLOAT_EQ(water.offsetY, -80);

    // Ends the level's influence: the water offset is switched off and "water" is no longer an
    // active tag.
    theme->resetThemeLayerTags();
    EXPECT_FALSE(ThemeData::shared().waterOffsetEnabled);
    EXPECT_FALSE(water.active);
}

TEST_F(ThemeDataTest, ThemeSpritesByLayerAndName) {
    auto theme = make(R"({color = {}, layers = {{"", "a", 0.5}, {"", "b"}}})");
    LogRecorder log;
    ThemeSprite sprite;
    sprite.name = "s";
    sprite.x = 1;
    theme->addThemeSprite(1, sprite);
    sprite.x = 2;
    // Names need not be unique within a layer: both sprites "s" are kept, in the order they were
    // added.
    theme->addThemeSprite(1, sprite);
    theme->setViewport(10, 20, 100, 50);
    EXPECT_EQ(theme->getThemeSpriteDrawCoords(1, "s"), std::make_pair(5.f, 20.f));
    // An unknown name on a valid layer gives zeros without a log line; an invalid layer index
    // gives zeros and an error, as checked below.
    EXPECT_EQ(theme->getThemeSpriteDrawCoords(1, "t"), std::make_pair(0.f, 0.f));
    EXPECT_TRUE(log.lines.empty());

    // The layer comes last and as a float, cut to a whole number: 1.9 means layer 1. Of the two
    // sprites named "s" the first is changed and the second keeps its x.
    theme->replaceThemeSprite("s", 7, 8, 2, 3, 0.5f, 1.9f);
    // A reference to the layer's own list, so the checks below see later changes.
    const auto& sprites = theme->getLayers()[0]->themeSprites;
    EXPECT_FLOAT_EQ(sprites[0].x, 7);
    EXPECT_FLOAT_EQ(sprites[0].scaleY, 3);
    EXPECT_FLOAT_EQ(sprites[1].x, 2);
    // Again the first match goes, and the sprite with x 2 is left.
    theme->removeThemeSprite(1, "s");
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_FLOAT_EQ(sprites[0].x, 2);

    // Layers count from 1 and there are two, so 0 and 3 are out of range; NaN has no whole number
    // to cut to and is turned away as well. Replacing reports with the text for removing.
    const std::pair<std::function<void()>, const char*> bad[] = {
        {[&] { theme->addThemeSprite(0, sprite); },
         "invalid layer index when adding theme sprite -> ignored"},
        {[&] { theme->addThemeSprite(3, sprite); },
         "invalid layer index when adding theme sprite -> ignored"},
        {[&] { theme->removeThemeSprite(3, "s"); },
         "invalid layer index when removing theme sprite -> ignored"},
        {[&] { theme->replaceThemeSprite("s", 0, 0, 1, 1, 0, 3); },
         "invalid layer index when removing theme sprite -> ignored"},
        {[&] { theme->replaceThemeSprite("s", 0, 0, 1, 1, 0, std::nanf("")); },
         "invalid layer index when removing theme sprite -> ignored"},
        {[&] { EXPECT_EQ(theme->getThemeSpriteDrawCoords(0, "s"), std::make_pair(0.f, 0.f)); },
         "invalid layer index when getting theme sprite -> ignored"},
    };
    for (const auto& [call, message] : bad) {
        // Cleared for each call, as several share a message and an older line would satisfy the
        // check.
        log.lines.clear();
        call();
        EXPECT_TRUE(log.has(lang::log::ERROR, message)) << message;
    }
    // None of the refused calls has touched the stored sprites.
    EXPECT_EQ(sprites.size(), 1u);
    EXPECT_FLOAT_EQ(sprites[0].x, 2);
}

class DynamicThemeTest : public common_test::HandlerFixture {
protected:
    // The handler fixture is another base class, so the shared state needs the same reset here.
    void SetUp() override { ThemeData::shared() = ThemeData::SharedState(); }
    void TearDown() override { ThemeData::shared() = ThemeData::SharedState(); }
};

TEST_F(DynamicThemeTest, ADynamicThemeQueuesItsLayersOnTheHandler) {
    DynamicHandler& dynamic = makeHandler();
    run(R"(theme = {color = {}, layers = {{"", "a", dynamicGroup = "A"}, {"", "b", dynamicGroup = "B", tag = "off"}}})");
    const lua::LuaTable table = lua.getGlobals()->getTable("theme");
    // The constructor does the queueing itself: the sheet of the untagged, active layer is
    // requested before any other call on the theme.
    ThemeData theme(table, 5, 5, true, &dynamic);
    EXPECT_EQ(ThemeData::shared().dynamicThemeHolders, (std::set<std::string>{"DYNAMIC_THEME"}));
    EXPECT_EQ(refCount("a.sheet.json"), 1);
    EXPECT_FALSE(known("b.sheet.json")); // its layer is not active

    // Without a handler: logged, built without the atlas.
    LogRecorder log;
    ThemeData plain(table, 5, 5, true, nullptr);
    EXPECT_TRUE(log.has(lang::log::ERROR, "No dynamic handler for a dynamic theme: built without its atlas"));
    // The inactive layer "b" is kept too: being inactive affects its sheet, not its place in the
    // list.
    EXPECT_EQ(plain.getLayers().size(), 2u);
}

} // namespace

namespace {

TEST(ThemeSpriteDrawTest, EachSpriteIsDrawnWithItsScaleTurnAndPosition) {
    lang::Ptr<gr::test::RecordingContext> context(new gr::test::RecordingContext);
    lang::Ptr<game::Resources> resources(new game::Resources(context.ptr()));
    // The image writes into the context's list of blits, so the context has to outlive the sheet;
    // being declared first, it is destroyed last.
    lang::Ptr<game::SpriteSheet> sheet(
        new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 64, 64, &context->blits)));
    sheet->createSprite("hero", 0, 0, 16, 8, game::Sprite::UPRIGHT, 4.f, 2.f);
    resources->addSpriteSheet("sheet", sheet.ptr());

    ThemeLayerData layer;
    layer.parallax = 0.5f;
    ThemeSprite first;
    first.sprite = new GameSpriteWrapper(*resources, "hero");
    first.scaleX = 2;
    first.scaleY = 4;
    first.angle = 0.5f;
    first.x = 10;
    first.y = 20;
    layer.themeSprites.push_back(first);
    ThemeSprite missing;
    // No sheet has this name, so the sprite is to be skipped without ending the drawing.
    missing.sprite = new GameSpriteWrapper(*resources, "nobody");
    layer.themeSprites.push_back(missing);
    layer.drawThemeSprites(context.ptr(), -8, -6, 1.5f, 3, 2);
    // Sprites wait in the batcher, and blits is complete only after the flush.
    context->getBatcher().flush();

    // One blit for two sprites: the missing one draws nothing.
    ASSERT_EQ(context->blits.size(), 1u);
    const gr::DrawState& state = context->blits[0].state;
    // The sprite's own scale times the one passed in: 2 * 1.5 and 4 * 3.
    EXPECT_FLOAT_EQ(state.scale[0], 3);
    EXPECT_FLOAT_EQ(state.scale[1], 12);
    EXPECT_FLOAT_EQ(state.translation[0], -1.5f);
    EXPECT_FLOAT_EQ(state.translation[1], -2);
    EXPECT_FLOAT_EQ(state.pivot[0], 4);
    EXPECT_FLOAT_EQ(state.pivot[1], 2);
    EXPECT_FLOAT_EQ(state.angle, 0.5f);
    // The off-diagonal entries of the rotation are the sine with opposite signs; the angle is in
    // radians.
    EXPECT_FLOAT_EQ(state.rotation[1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(state.rotation[2], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(state.alphaFactor, 1);
    // The image starts at the sprite's position less its pivot of (4, 2).
    EXPECT_FLOAT_EQ(context->blits[0].x, 10 - 4);
    EXPECT_FLOAT_EQ(context->blits[0].y, 10 - 2);
}

} // namespace
