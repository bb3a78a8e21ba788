#include "lua/ChunkBudget.h"

#include "LuaFixture.h"
#include "lua/StackGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ChunkBudgetTest : public LuaFixture {
protected:
    // The error a chunk ends with, or "" when it runs to its end.
    std::string failure(const std::string& code) {
        try {
            run(code);
        } catch (const lua::LuaException& e) {
            return e.what();
        }
        return "";
    }
};

void hostHook(lua_State*, lua_Debug*) {}

TEST_F(ChunkBudgetTest, runawayChunksEndAsScriptErrorsAndTheStateGoesOn) {
    const struct {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"while true do end", "instruction budget spent"},
        {"t = {} for i = 1, 1e9 do t[i] = i end", "not enough memory"},
        {"s = 'x' for i = 1, 40 do s = s .. s end", "not enough memory"},
        // One C call that would spin uncounted: string methods are out of reach of data.
        {"s = (''):rep(1e12)", "attempt to call method 'rep'"},
        {"s = ('a'):rep(40):find(('a*'):rep(40) .. 'b')", "attempt to call method 'rep'"},
        {"t = {} for i = 1, 1e9 do t[i] = {} end", "not enough memory"},
    };
    lua_State* L = state.getState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        {
            lua::ChunkBudget budget(state, 5'000'000, size_t(8) << 20);
            const std::string error = failure(c.chunk);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        // What the chunk made is let go; the next scope runs a chunk as usual.
        for (const char* name : {"t", "s"}) {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua::ChunkBudget budget(state, 5'000'000, size_t(8) << 20);
        EXPECT_EQ(failure("n = 0 for i = 1, 100000 do n = n + i end"), "");
    }
    // Data of the game's size runs on the default budget.
    std::string level = "world = {\n";
    for (int i = 0; i < 20000; ++i)
        level += "  box" + std::to_string(i) + " = { definition = 'WOOD_BOX', x = " + std::to_string(i) +
                 ", y = 2.5, strength = 20 },\n";
    level += "}\n";
    lua::ChunkBudget budget(state);
    EXPECT_EQ(failure(level), "");
}

TEST_F(ChunkBudgetTest, scopesNestAndPutBackTheHookAndAllocatorTheyFound) {
    lua_State* L = state.getState();
    void* data = nullptr;
    const lua_Alloc allocator = lua_getallocf(L, &data);
    lua_sethook(L, &hostHook, LUA_MASKCOUNT, 123);
    {
        lua::ChunkBudget outer(state, 2'000'000, size_t(64) << 20);
        {
            lua::ChunkBudget inner(state, 100'000, size_t(64) << 20);
            EXPECT_EQ(failure("for i = 1, 1e6 do end").rfind("instruction budget spent", 0), 0u);
        }
        // The outer budget counts on where it was, and starts again when restarted.
        EXPECT_EQ(failure("for i = 1, 1.5e6 do end"), "");
        EXPECT_NE(failure("for i = 1, 1.5e6 do end"), "");
        outer.restart();
        EXPECT_EQ(failure("for i = 1, 1.5e6 do end"), "");
        // Growth under the outer cap that the inner one refused.
        {
            lua::ChunkBudget inner(state, 2'000'000, size_t(1) << 20);
            EXPECT_NE(failure("s = 'x' for i = 1, 23 do s = s .. s end").find("not enough memory"),
                      std::string::npos);
        }
        EXPECT_EQ(failure("s = 'x' for i = 1, 23 do s = s .. s end s = nil"), "");
    }
    void* dataAfter = nullptr;
    EXPECT_EQ(lua_getallocf(L, &dataAfter), allocator);
    EXPECT_EQ(dataAfter, data);
    EXPECT_EQ(lua_gethook(L), &hostHook);
    EXPECT_EQ(lua_gethookcount(L), 123);
    lua_sethook(L, nullptr, 0, 0);
    // Outside every scope, nothing is limited, and the string methods are back.
    EXPECT_EQ(failure("for i = 1, 3e7 do end"), "");
    EXPECT_EQ(failure("assert(('ab'):rep(2) == 'abab')"), "");
    // Native calls still find their state through the restored allocator.
    EXPECT_EQ(lua::LuaState::owner(L), &state);
}

} // namespace
