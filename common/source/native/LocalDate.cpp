/*
 * Gives Lua scripts the device clock, in whole seconds, through getUnixTime() on the global
 * NativeLocalDate object.
 */
#include "native/LocalDate.h"

#include "lua/LuaState.h"

#include <ctime>

LocalDate::LocalDate(lua::LuaState* state) : lua::LuaObject(state) {
    setMethod("getUnixTime", this, &LocalDate::getUnixTime);
    state->getGlobals()->set("NativeLocalDate", *this);
}

int LocalDate::getUnixTime(lua::LuaState* state) {
    lua_pushnumber(state->getState(), lua_Number(std::time(nullptr)));
    return 1;
}
