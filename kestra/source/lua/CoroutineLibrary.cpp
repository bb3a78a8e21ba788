/*
 * Provides Lua's coroutine table on top of LuaState objects. Each coroutine is a userdata holding
 * a LuaState pointer, recognised by its metatable and freed by coCollect. Both coroutine.resume
 * and wrapped functions go through resume, which moves values between the two stacks; they differ
 * in that the first returns an error as false plus a message, while the second raises it.
 */
#include "Libraries.h"
#include "lua/LuaState.h"
#include "lua/NativeGuard.h"

#include <lua.hpp>

namespace lua::detail {

namespace {

const char* const METATABLE = "coroutineMT";

enum CoroutineStatus { RUNNING = 0, SUSPENDED = 1, NORMAL = 2, DEAD = 3 };
const char* const STATUS_NAMES[] = {"running", "suspended", "normal", "dead"};

LuaState** toCoroutine(lua_State* L, int index) {
    void* block = lua_touserdata(L, index);
    // Light userdata is excluded because it has no block of its own to hold the pointer.
    if (block && lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
        lua_getfield(L, LUA_REGISTRYINDEX, METATABLE);
        bool ours = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        if (ours) return static_cast<LuaState**>(block);
    }
    return nullptr;
}

lua_State* checkCoroutine(lua_State* L) {
    LuaState** co = toCoroutine(L, 1);
    // The pointer may be null, since coCollect clears it when it deletes the state.
    luaL_argcheck(L, co && *co, 1, "coroutine expected");
    return (*co)->getState();
}

int statusOf(lua_State* L, lua_State* co) {
    if (L == co) return RUNNING;
    switch (lua_status(co)) {
    case LUA_YIELD:
        return SUSPENDED;
    case 0: {
        lua_Debug ar;
        // Status 0 covers three cases: an active frame means the coroutine has itself resumed
        // another, an empty stack means it has finished, and otherwise its function is still
        // waiting to start.
        if (lua_getstack(co, 0, &ar) > 0) return NORMAL;
        return lua_gettop(co) == 0 ? DEAD : SUSPENDED;
    }
    default:
        return DEAD;
    }
}

// Resumes co with the n values on top of L; returns the count of results moved to L, or -1 with
// the error text on top.
int resume(lua_State* L, lua_State* co, int n) {
    int status = statusOf(L, co);
    if (!lua_checkstack(co, n)) luaL_error(L, "too many arguments to resume");
    if (status != SUSPENDED) {
        lua_pushfstring(L, "cannot resume %s coroutine", STATUS_NAMES[status]);
        return -1;
    }
    lua_xmove(L, co, n);
    // Carries over the count of nested C calls, so that coroutines resuming one another still meet
    // Lua's limit.
    lua_setlevel(L, co);
    status = lua_resume(co, n);
    if (status == 0 || status == LUA_YIELD) {
        int results = lua_gettop(co);
        // The extra slot is for the boolean that coResume adds.
        if (!lua_checkstack(L, results + 1)) luaL_error(L, "too many results to resume");
        lua_xmove(co, L, results);
        return results;
    }
    if (status == -1) unguardedException("coroutine.resume");
    appendTrace(co);
    lua_xmove(co, L, 1);
    return -1;
}

// Pushes a coroutine object running the function on top, which it takes.
void pushNewCoroutine(lua_State* L) {
    auto** block = static_cast<LuaState**>(lua_newuserdata(L, sizeof(LuaState*)));
    *block = nullptr;
    // The pointer is already null when the metatable goes on, so if a later step raises an error,
    // __gc finds nothing to delete.
    luaL_getmetatable(L, METATABLE);
    lua_setmetatable(L, -2);
    LuaState* parent = LuaState::owner(L);
    if (!parent) luaL_error(L, "coroutine.create called on a state without owner");
    *block = LuaState::newThread(*parent);
    // Puts the function above the userdata, so that the move takes the function and leaves the
    // userdata as the result.
    lua_insert(L, -2);
    lua_xmove(L, (*block)->getState(), 1);
}

int coCreate(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    pushNewCoroutine(L);
    return 1;
}

int coResume(lua_State* L) {
    lua_State* co = checkCoroutine(L);
    int results = resume(L, co, lua_gettop(L) - 1);
    if (results < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // Slides true beneath the results: with two of them it goes to index -3.
    lua_insert(L, -(results + 1));
    return results + 1;
}

int coRunning(lua_State* L) {
    // A nonzero result means the main thread, for which the script gets nil.
    if (lua_pushthread(L)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

int coStatus(lua_State* L) {
    lua_pushstring(L, STATUS_NAMES[statusOf(L, checkCoroutine(L))]);
    return 1;
}

int coWrapped(lua_State* L) {
    LuaState** co = toCoroutine(L, lua_upvalueindex(1));
    int results = resume(L, (*co)->getState(), lua_gettop(L));
    if (results < 0) {
        // Only text or a number can take the position prefix; other error values are raised
        // unchanged.
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return results;
}

int coWrap(lua_State* L) {
    // Leaves the coroutine alone on the stack, ready to become the closure's upvalue.
    coCreate(L);
    lua_pushcclosure(L, &guarded<&coWrapped>, 1);
    return 1;
}

int coYield(lua_State* L) {
    return lua_yield(L, lua_gettop(L));
}

// Scripts reach this through getmetatable, so it checks its argument like any library function and
// leaves a coroutine alone while it runs; the collector only ever hands it an idle one.
int coCollect(lua_State* L) {
    LuaState** block = toCoroutine(L, 1);
    if (!block || !*block) return 0;
    const int status = statusOf(L, (*block)->getState());
    if (status == RUNNING || status == NORMAL) return 0;
    // Clearing the pointer makes a second call, by a script or the collector, do nothing.
    delete std::exchange(*block, nullptr);
    return 0;
}

const luaL_Reg coroutineFunctions[] = {
    {"create", &guarded<&coCreate>},
    {"resume", &guarded<&coResume>},
    {"running", &guarded<&coRunning>},
    {"status", &guarded<&coStatus>},
    {"wrap", &guarded<&coWrap>},
    {"yield", &guarded<&coYield>},
    {nullptr, nullptr},
};

} // namespace

int openCoroutineLibrary(lua_State* L) {
    luaL_newmetatable(L, METATABLE);
    lua_pushcfunction(L, &guarded<&coCollect>);
    lua_setfield(L, -2, "__gc");
    // The registry still holds the metatable after this pop, which is where later lookups find it.
    lua_pop(L, 1);
    luaL_register(L, "coroutine", coroutineFunctions);
    return 1;
}

} // namespace lua::detail
