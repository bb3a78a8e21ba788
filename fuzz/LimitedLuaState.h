#pragma once

#include "FuzzSupport.h"
#include "lua/LuaState.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace fuzz {

// A fresh script state whose chunks run on an instruction budget and a memory cap, so that endless
// loops and runaway allocations end as script errors instead of hangs.
class LimitedLuaState {
public:
    static constexpr int HOOK_INTERVAL = 1000;
    // Hook calls per chunk, that is about this many thousand instructions.
    static constexpr int64_t BUDGET = 300;
    static constexpr int64_t MEMORY_CAP = 48 << 20;

    LimitedLuaState() : m_state(std::make_unique<lua::LuaState>()) {
        lua_State* L = m_state->getState();
        m_memory.original = lua_getallocf(L, &m_memory.originalData);
        lua_setallocf(L, &allocate, &m_memory);
        lua_sethook(L, &countHook, LUA_MASKCOUNT, HOOK_INTERVAL);
    }
    // The state goes first: closing it still frees through the allocator.
    ~LimitedLuaState() { m_state.reset(); }

    lua::LuaState& state() { return *m_state; }

    // Runs the chunk with a full budget; script errors come out as lua::LuaException.
    void run(std::string_view chunk, const char* name = "fuzz") {
        s_budget = BUDGET;
        m_state->doBuffer(chunk.data(), chunk.size(), name, nullptr);
    }

private:
    struct Memory {
        lua_Alloc original = nullptr;
        void* originalData = nullptr;
        int64_t used = 0;
    };

    static void* allocate(void* data, void* block, size_t oldSize, size_t newSize) {
        Memory& memory = *static_cast<Memory*>(data);
        // Growth past the cap fails as the core expects: a null block, which raises a memory error.
        if (newSize > oldSize && memory.used + int64_t(newSize - oldSize) > MEMORY_CAP) return nullptr;
        void* result = memory.original(memory.originalData, block, oldSize, newSize);
        if (result || newSize == 0) memory.used += int64_t(newSize) - int64_t(block ? oldSize : 0);
        return result;
    }

    static void countHook(lua_State* L, lua_Debug*) {
        if (--s_budget < 0) luaL_error(L, "instruction budget spent");
    }

    static inline int64_t s_budget = BUDGET;
    Memory m_memory;
    std::unique_ptr<lua::LuaState> m_state;
};

// Keywords, operators and library names of the script language, for the mutator's dictionary.
inline void addLuaWords(Seeds& seeds) {
    for (const char* word : {"and",
                             "break",
                             "do",
                             "else",
                             "elseif",
                             "end",
                             "false",
                             "for",
                             "function",
                             "if",
                             "in",
                             "local",
                             "nil",
                             "not",
                             "or",
                             "repeat",
                             "return",
                             "then",
                             "true",
                             "until",
                             "while",
                             "..",
                             "...",
                             "==",
                             "~=",
                             "<=",
                             ">=",
                             "[[",
                             "]]",
                             "--[[",
                             "#",
                             "%",
                             "^",
                             "string.",
                             "table.",
                             "math.",
                             "os.",
                             "coroutine.",
                             "pcall(",
                             "error(",
                             "setmetatable(",
                             "getmetatable(",
                             "__index",
                             "__newindex",
                             "__call",
                             "__gc",
                             "__tostring",
                             "__concat",
                             "__eq",
                             "__lt",
                             "__le",
                             "__mode",
                             "rawset(",
                             "rawget(",
                             "select(",
                             "unpack(",
                             "tostring(",
                             "tonumber(",
                             "loadstring(",
                             "load(",
                             "setfenv(",
                             "getfenv(",
                             "collectgarbage(",
                             "format(",
                             "rep(",
                             "gsub(",
                             "gmatch(",
                             "find(",
                             "byte(",
                             "char(",
                             "concat(",
                             "insert(",
                             "remove(",
                             "sort(",
                             "date(",
                             "time(",
                             "yield(",
                             "resume(",
                             "create(",
                             "wrap(",
                             "status(",
                             "ipairs(",
                             "pairs(",
                             "next("})
        seeds.word(word);
}

} // namespace fuzz
