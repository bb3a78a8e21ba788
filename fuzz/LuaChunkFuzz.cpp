/*
 * Runs the input as one Lua chunk and ignores script errors, so what counts as a failure is a
 * crash, a hang or an exception of another kind.
 */
#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "lua/LuaException.h"

// A chunk from outside (a save file, a download) runs or fails with a script error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input gets its own state, so globals or changed metatables left by one chunk cannot
    // affect the next and a failing input can be replayed alone.
    fuzz::LimitedLuaState lua;
    try {
        // The length is passed along with the pointer because the input has no terminator and may
        // contain NUL bytes.
        lua.run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    addLuaWords(seeds);
    seeds.add("tables", "local t = {1, 2, x = {y = 'z'}} for i, v in ipairs(t) do t[i] = v * 2 end "
                        "setmetatable(t, {__index = function(t, k) return k end}) return t.q");
    seeds.add("strings",
              "local s = string.format('%5.2f %q %s', 1.5, 'a\\0b', 'c') "
              "return s:gsub('%d', '#'), s:find('(%w+)'), string.rep('ab', 3, ','), s:byte(1, -1)");
    seeds.add("coroutines", "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) "
                            "error({b}) end) print(coroutine.resume(co, 1)) print(coroutine.resume(co, 2)) "
                            "print(coroutine.status(co))");
    seeds.add("os", "return os.date('%Y-%m-%d %H:%M:%S', 0), os.date('!*t', 86400), "
                    "os.time({year = 2020, month = 2, day = 30}), os.clock(), os.difftime(5, 3)");
    seeds.add("errors", "local function fail() error('x', 2) end local ok, e = pcall(fail) "
                        "assert(not ok) return select('#', 1, 2), tostring(nil), tonumber('0x10'), "
                        "math.floor(-0.5), table.concat({1, 2}, '-'), unpack({1, 2})");
    // This chunk has no exit of its own, so the run ends only if the state cuts it off.
    seeds.add("loop", "local n = 0 while true do n = n + 1 end");
    seeds.add("load", "local f = loadstring('return 1 + ...') return f(2), load(function() return nil end)");
}
