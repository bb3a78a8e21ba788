#pragma once

#include <cstddef>

struct lua_State;

namespace lua::detail {

// Opening functions of the engine's own "os" and "coroutine" libraries.
int openOsLibrary(lua_State* L);
int openCoroutineLibrary(lua_State* L);

// Puts the engine's load, loadstring, loadfile and dofile in place of the base library's.
void replaceLoaders(lua_State* L);
// True when bytes begin with the signature of precompiled code, which is never run.
bool isPrecompiled(const char* bytes, size_t length);
extern const char* const PRECOMPILED_REFUSAL;

// A protected runner reported -1: a native exception escaped a function that was not guarded. Logs
// it and ends the process.
[[noreturn]] void unguardedException(const char* function);

// The two-character escape of c that JSON and C strings share (\b \t \n \f \r \" \\), null for any
// other byte.
const char* shortEscape(unsigned char c);

} // namespace lua::detail
