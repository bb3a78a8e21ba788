// The cost of a script calling a published native method (guard, owner lookup, upvalues, strict
// reads) against the same work as a plain lua_CFunction.
#include "lua/LuaObject.h"
#include "lua/LuaState.h"

#include <benchmark/benchmark.h>

namespace {

// Has to equal the loop bound written inside LOOP, because the item count is worked out from it.
constexpr int CALLS = 1000;
const char LOOP[] = "function loop(f) local s = 0 for i = 1, 1000 do s = s + f(i) end return s end";

class Adder : public lua::LuaObject {
public:
    // Publishes the member under the name that getFunction is later asked for.
    explicit Adder(lua::LuaState* state) : LuaObject(state) { setMethod("add", this, &Adder::add); }
    int add(int n) { return n + 1; }
};

int plainAdd(lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 1) + 1);
    return 1;
}

// Expects the globals "loop" and "f" to be set already. Each pass sums i + 1 for i from 1 to 1000,
// which is 501500.
void runLoop(benchmark::State& bench, lua::LuaState& state) {
    for (auto _ : bench) {
        lua_getglobal(state.getState(), "loop");
        lua_getglobal(state.getState(), "f");
        state.call(1, 1);
        benchmark::DoNotOptimize(lua_tonumber(state.getState(), -1));
        // The call replaces the function and its argument with one result; popping it keeps the
        // stack from growing with each pass.
        state.pop(1);
    }
    bench.SetItemsProcessed(bench.iterations() * CALLS);
}

void BM_GuardedMethodCall(benchmark::State& bench) {
    lua::LuaState state;
    // The length leaves out the literal's terminating zero.
    state.doBuffer(LOOP, sizeof LOOP - 1, "bench", nullptr);
    // Declared after the state, so it is destroyed before it.
    Adder adder(&state);
    adder.getFunction("add").push();
    lua_setglobal(state.getState(), "f");
    runLoop(bench, state);
}

void BM_PlainCFunction(benchmark::State& bench) {
    lua::LuaState state;
    state.doBuffer(LOOP, sizeof LOOP - 1, "bench", nullptr);
    lua_pushcfunction(state.getState(), &plainAdd);
    lua_setglobal(state.getState(), "f");
    runLoop(bench, state);
}

BENCHMARK(BM_GuardedMethodCall);
BENCHMARK(BM_PlainCFunction);

} // namespace

BENCHMARK_MAIN();
