/*
 * Caps the memory and instructions a Lua state may use while a ChunkBudget lives, by swapping in
 * its own allocator and count hook and restoring the earlier ones afterwards. The allocator tracks
 * growth and the hook raises the errors. Scopes nest through a thread-local pointer, so they must
 * end in reverse order on the thread that made them.
 */
#include "lua/ChunkBudget.h"

#include "lua/LuaState.h"

namespace lua {

namespace {

// The innermost scope; hooks carry no data of their own.
thread_local ChunkBudget* current = nullptr;

} // namespace

ChunkBudget::ChunkBudget(LuaState& state, int64_t instructions, size_t memory)
    : L(state.getState()), hookCalls(instructions / HOOK_INTERVAL + 1), remaining(hookCalls),
      memoryCap(int64_t(memory)) {
    previousAllocator = lua_getallocf(L, &previousData);
    previousHook = lua_gethook(L);
    previousMask = lua_gethookmask(L);
    previousCount = lua_gethookcount(L);
    previousBudget = current;
    current = this;
    // Runs before the allocator is swapped, so its own allocations do not count towards this cap.
    hideStringMethods();
    lua_setallocf(L, &allocate, this);
    lua_sethook(L, &countHook, LUA_MASKCOUNT, HOOK_INTERVAL);
}

ChunkBudget::~ChunkBudget() {
    restoreStringMethods();
    lua_sethook(L, previousHook, previousMask, previousCount);
    lua_setallocf(L, previousAllocator, previousData);
    current = previousBudget;
}

void ChunkBudget::hideStringMethods() {
    lua_pushliteral(L, "");
    if (!lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "__index");
    stringMethods = luaL_ref(L, LUA_REGISTRYINDEX);
    // All strings share one metatable, so an empty __index here makes method calls such as s:rep()
    // find nothing.
    lua_newtable(L);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 2);
}

void ChunkBudget::restoreStringMethods() {
    if (stringMethods == LUA_NOREF) return;
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, stringMethods);
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, stringMethods);
}

void ChunkBudget::restart() {
    remaining = hookCalls;
}

void* ChunkBudget::allocate(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* self = static_cast<ChunkBudget*>(data);
    // A new block comes with no old size of its own.
    const int64_t before = block ? int64_t(oldSize) : 0;
    const int64_t growth = int64_t(newSize) - before;
    // The core takes a null block for a memory error; shrinking and freeing always go through.
    if (growth > 0 && self->grown + growth > self->memoryCap + SLACK) return nullptr;
    void* result = self->previousAllocator(self->previousData, block, oldSize, newSize);
    // A refused request leaves the total alone. Growing a block from 100 to 150 bytes adds 50, and
    // freeing it later subtracts 150.
    if (result || newSize == 0) self->grown += growth;
    return result;
}

void ChunkBudget::countHook(lua_State* L, lua_Debug*) {
    if (!current) return;
    if (current->grown > current->memoryCap) luaL_error(L, "not enough memory");
    // A budget below one interval gives one hook call: the first hook passes and the second raises
    // the error.
    if (--current->remaining < 0) luaL_error(L, "instruction budget spent");
}

} // namespace lua
