#pragma once

struct lua_State;

namespace lua::detail {

// Opening functions of the engine's own "os" and "coroutine" libraries.
int openOsLibrary(lua_State* L);
int openCoroutineLibrary(lua_State* L);

// Saturating conversion toward zero, so out-of-range script numbers never overflow an int.
int numberToInt(double value);

} // namespace lua::detail
