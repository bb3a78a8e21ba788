/*
 * Gives fuzz targets a script state that cannot run or allocate without end, and a word list for
 * the mutator. The budget is attached to the state when the object is built and detached before
 * the state is closed. run refills the instruction budget before each chunk, while code that takes
 * the state through state() works on whatever is left. The word list stands apart from the class
 * and only fills a Seeds object.
 */
#pragma once

#include "FuzzSupport.h"
#include "lua/ChunkBudget.h"
#include "lua/LuaState.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace fuzz {

// A fresh script state whose chunks run on an instruction budget and a memory cap, so that endless
// loops and runaway allocations end as script errors instead of hangs.
class LimitedLuaState {
public:
    // About 300 thousand instructions per chunk.
    static constexpr int64_t INSTRUCTIONS = 300'000;
    // 48 times 2 to the 20th, or 50,331,648 bytes.
    static constexpr size_t MEMORY_CAP = 48 << 20;

    // The budget is built from *m_state, so the state must exist first. Members are initialised in
    // the order they are declared, not in the order of this list.
    LimitedLuaState()
        : m_state(std::make_unique<lua::LuaState>()),
          m_budget(std::make_unique<lua::ChunkBudget>(*m_state, INSTRUCTIONS, MEMORY_CAP)) {}
    // The budget goes first: it puts back the allocator that closing the state frees through.
    ~LimitedLuaState() {
        // Resetting by hand spells out the order, so the teardown does not hang on how the members
        // are declared.
        m_budget.reset();
        m_state.reset();
    }

    // The reference is good only while this object lives, so tables and other values made on the
    // state must be gone before it is. Calls made through it do not restart the budget.
    lua::LuaState& state() { return *m_state; }

    // Runs the chunk with a full budget; script errors come out as lua::LuaException.
    void run(std::string_view chunk, const char* name = "fuzz") {
        // Without the restart, chunks would share one allowance, and a chunk after an endless loop
        // would start with nothing left.
        m_budget->restart();
        // The length is passed along, so the chunk may contain zero bytes and needs no terminator;
        // name does need one.
        m_state->doBuffer(chunk.data(), chunk.size(), name, nullptr);
    }

private:
    // Must stay above m_budget, whose constructor uses it. Holding unique_ptr members also means
    // the object cannot be copied, which keeps one budget to one state.
    std::unique_ptr<lua::LuaState> m_state;
    std::unique_ptr<lua::ChunkBudget> m_budget;
};

// Keywords, operators and library names of the script language, for the mutator's dictionary.
inline void addLuaWords(Seeds& seeds) {
    // Library functions carry their opening bracket and library tables their dot, so that one
    // inserted word already begins a call or a field access.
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
