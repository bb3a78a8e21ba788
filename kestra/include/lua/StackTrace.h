#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace lua {

constexpr uint32_t FUNCTION_HASH_SEED = 0xBADF000D;

// The luasym trace: one line per call frame, innermost first, then the live stack values.
std::string stackTrace(lua_State* L);
// Appends the dump of the value at index; tables nest two levels deep.
void dumpStackValue(lua_State* L, int index, std::string& text, int depth);
// Fingerprint of the script function at index from its code, constants and line range; 0 for a
// native function. Nested functions do not count.
uint32_t hashFunction(lua_State* L, int index, uint32_t seed = FUNCTION_HASH_SEED);

} // namespace lua
