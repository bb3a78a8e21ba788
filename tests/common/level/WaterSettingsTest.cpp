/*
 * Checks how WaterSettings reads the water table of a level script, including missing and wrongly
 * typed values. One settings object reads several levels in turn, so the expected values also show
 * what carries over from the level before.
 */
#include "level/WaterSettings.h"

#include "lua/LuaState.h"

#include <gtest/gtest.h>

namespace {

TEST(WaterSettingsTest, LevelTablesGiveTheirWater) {
    struct Case {
        const char* level;
        bool water, freezing, killSet;
        float waterLevel, killLevel;
    };
    // Read one after another into the same record, as level after level.
    const Case cases[] = {
        {"{water = {waterLevel = 3, freezing = true, killLevel = 9}}", true, true, true, 3, 9},
        {"{}", false, false, true, 3, 0},
        {"{water = {waterLevel = 12}}", true, false, false, 12, 0},
        {"{water = {waterLevel = '4', freezing = 1, killLevel = '7'}}", true, false, true, 4, 7},
        {"{water = {waterLevel = 'deep', killLevel = {}}}", true, false, false, 0, 7},
        {"{water = 5}", false, false, false, 0, 0},
    };
    // The rows depend on their order. After the first, "{}" turns water and freezing off and
    // zeroes the kill level, but the water level 3 and the kill flag stay. Numeric strings count
    // as numbers, while freezing = 1 is not taken as true. In the fifth row 'deep' gives level 0,
    // and the table clears the kill flag but leaves the 7 from the row before.
    lua::LuaState state;
    WaterSettings settings;
    for (const Case& c : cases) {
        const std::string script = std::string("level = ") + c.level;
        state.doBuffer(script.data(), script.size(), "level", nullptr);
        settings.readFromLevel(state.getGlobals()->getTable("level"));
        EXPECT_EQ(settings.hasWater(), c.water) << c.level;
        EXPECT_EQ(settings.isFreezing(), c.freezing) << c.level;
        EXPECT_EQ(settings.hasKillLevel(), c.killSet) << c.level;
        EXPECT_EQ(settings.getWaterLevel(), c.waterLevel) << c.level;
        EXPECT_EQ(settings.getKillLevel(), c.killLevel) << c.level;
    }
}

// Water bodies are tracked by WaterBodyFlags, set by hand here; reading a level with only an
// isWaterBody object must not switch the settings' water on.
TEST(WaterSettingsTest, WaterBodiesAloneAreNoWaterSettings) {
    lua::LuaState state;
    const std::string script = "level = {world = {{name = 'pond', isWaterBody = true}}}";
    state.doBuffer(script.data(), script.size(), "level", nullptr);
    WaterBodyFlags flags;
    EXPECT_FALSE(flags.hasWaterBodies());
    flags.setHasWaterBodies();
    WaterSettings settings;
    settings.readFromLevel(state.getGlobals()->getTable("level"));
    EXPECT_FALSE(settings.hasWater());
    EXPECT_TRUE(flags.hasWaterBodies());
}

} // namespace
