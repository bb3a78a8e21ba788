#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

namespace lua {

class LuaState;

// A scope in which the chunks a state runs have an instruction budget and a memory cap, for data run
// as Lua (levels, save tables): a chunk that never ends fails with the script error "instruction budget
// spent", one that grows without end with "not enough memory", instead of hanging the program or
// exhausting the machine. Memory counts what the state's heap grows by inside the scope. Past the cap
// the chunk fails at its next instruction; only growth far past it fails the allocation itself, so the
// small allocations of native code between protected calls never meet a failure they cannot take.
// String methods are out of reach inside the scope: a data chunk needs none, and one C call such as
// (""):rep(1e12) or a backtracking find would spin where no instruction is counted.
// Scopes nest; each puts back the hook, the allocator and the string methods it found. Main thread only.
class ChunkBudget {
public:
    // Generous for the game's data, whose chunks are tables written out: a level or save table of a
    // million entries runs in a few million instructions and some tens of megabytes.
    static constexpr int64_t DATA_INSTRUCTIONS = 20'000'000;
    static constexpr size_t DATA_MEMORY = size_t(64) << 20;

    explicit ChunkBudget(LuaState& state, int64_t instructions = DATA_INSTRUCTIONS,
                         size_t memory = DATA_MEMORY);
    ~ChunkBudget();
    ChunkBudget(const ChunkBudget&) = delete;
    ChunkBudget& operator=(const ChunkBudget&) = delete;

    // A full instruction budget again, as for the next chunk; the memory cap stays on what the scope
    // has grown by.
    void restart();

private:
    // Checked every this many instructions; the chunk's error comes at most this late.
    static constexpr int HOOK_INTERVAL = 100;
    // Growth past the cap that allocations may still take before the chunk's error is raised.
    static constexpr int64_t SLACK = int64_t(4) << 20;

    static void* allocate(void* data, void* block, size_t oldSize, size_t newSize);
    static void countHook(lua_State* L, lua_Debug* debug);
    void hideStringMethods();
    void restoreStringMethods();

    lua_State* L;
    int64_t hookCalls;
    int64_t remaining;
    int64_t memoryCap;
    int64_t grown = 0;
    void* previousData = nullptr;
    lua_Alloc previousAllocator = nullptr;
    lua_Hook previousHook = nullptr;
    int previousMask = 0;
    int previousCount = 0;
    ChunkBudget* previousBudget = nullptr;
    // The registry reference of the string metatable's __index while it is hidden, else LUA_NOREF.
    int stringMethods = LUA_NOREF;
};

} // namespace lua
