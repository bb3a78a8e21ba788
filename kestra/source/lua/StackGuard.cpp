/*
 * Saves the Lua stack height and restores it when the scope ends.
 */
#include "lua/StackGuard.h"

#include <lua.hpp>

namespace lua {

StackGuard::StackGuard(lua_State* L) : L(L), top(lua_gettop(L)) {}

StackGuard::~StackGuard() {
    lua_settop(L, top);
}

} // namespace lua
