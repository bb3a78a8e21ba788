/*
 * Reads a level's water settings from its Lua table. Without a "water" table the level counts as
 * dry; otherwise each field is checked by type before use.
 */
#include "level/WaterSettings.h"

#include "lua/LuaState.h"
#include "lua/StackGuard.h"

#include <cmath>

namespace {

// Type of level[key] (raw), leaving the value on the stack.
int pushField(lua_State* L, const lua::LuaTable& table, const char* key) {
    lua::detail::pushTable(L, table);
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    return lua_type(L, -1);
}

} // namespace

void WaterSettings::readFromLevel(const lua::LuaTable& level) {
    lua_State* L = level.getState()->getState();
    lua::StackGuard guard(L);
    if (pushField(L, level, "water") != LUA_TTABLE) {
        water = false, killLevel = 0, freezing = false;
        return;
    }
    // Wrapped while the table is on top of the stack, because -1 means something else after the
    // next push.
    const lua::LuaTable settings(level.getState(), -1);
    water = true;
    pushField(L, settings, "waterLevel");
    // lua_isnumber also accepts numeric strings, so "12" is read as 12.
    waterLevel = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0;
    freezing = pushField(L, settings, "freezing") == LUA_TBOOLEAN && lua_toboolean(L, -1);
    pushField(L, settings, "killLevel");
    killLevelSet = lua_isnumber(L, -1) != 0;
    if (killLevelSet) killLevel = float(lua_tonumber(L, -1));
}
