#pragma once

#include "lua/LuaTable.h"

// What a level's "water" table says: a sea level and an optional kill level below it.
class WaterSettings {
public:
    void readFromLevel(const lua::LuaTable& level);

    bool hasWater() const { return water; }
    float getWaterLevel() const { return waterLevel; }
    bool hasKillLevel() const { return killLevelSet; }
    float getKillLevel() const { return killLevel; }
    bool isFreezing() const { return freezing; }

private:
    bool water = false;
    bool killLevelSet = false;
    bool freezing = false;
    float waterLevel = 0;
    float killLevel = 0;
};

// Whether any object of the level is a water body.
class WaterBodyFlags {
public:
    WaterBodyFlags() = default;
    void setHasWaterBodies() { waterBodies = true; }
    bool hasWaterBodies() const { return waterBodies; }

private:
    bool waterBodies = false;
};
