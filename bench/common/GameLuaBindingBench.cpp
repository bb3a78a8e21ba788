// Script calls of API methods through the binding's trampolines against hand-written native functions
// doing the same reads: a typed (string, number, number) method and a raw one.

#include "gamelua/Binding.h"
#include "lua/LuaState.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int CALLS = 1000000;

// Target of both call paths; setPosition adds into `sum`, so its arguments are really used.
struct Api {
    void setPosition(std::string name, float x, float y) {
        benchmark::DoNotOptimize(name);
        sum += x + y;
    }
    // Reads from index 2 because the benchmark loop calls f('box', i, 2): index 1 is the name,
    // which a raw method has to skip itself. The return value is the number of results left on the
    // Lua stack.
    int getWorldPoint(lua::LuaState* state) {
        const float x = state->toNumber(2), y = state->toNumber(3);
        state->pushNumber(x + y);
        return 1;
    }
    float sum = 0;
};

// The Api pointer travels as the closure's first upvalue. lua_type checks the exact type, so a
// numeric string such as '3' is refused rather than converted.
int handSetPosition(lua_State* L) {
    Api* api = static_cast<Api*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TNUMBER || lua_type(L, 3) != LUA_TNUMBER)
        return luaL_error(L, "bad arguments");
    api->setPosition(std::string(lua_tostring(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)));
    return 0;
}

int handGetWorldPoint(lua_State* L) {
    Api* api = static_cast<Api*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) != LUA_TNUMBER || lua_type(L, 3) != LUA_TNUMBER) return luaL_error(L, "bad arguments");
    // Each argument is narrowed to float before the addition, as in getWorldPoint.
    lua_pushnumber(L, float(lua_tonumber(L, 2)) + float(lua_tonumber(L, 3)));
    benchmark::DoNotOptimize(api);
    return 1;
}

// The state with the API table "gamelua" holding both methods in both forms.
struct Fixture {
    Fixture() {
        gamelua::setMethod(object, "setPosition", &api, &Api::setPosition);
        gamelua::setRawMethod(object, "getWorldPoint", &api, &Api::getWorldPoint);
        lua_State* L = state.getState();
        // The table stays at -2 while each closure is on top. lua_pushcclosure consumes the light
        // userdata as its upvalue and lua_setfield consumes the closure, so the one pop at the end
        // balances this push.
        object.push();
        lua_pushlightuserdata(L, &api);
        lua_pushcclosure(L, &handSetPosition, 1);
        lua_setfield(L, -2, "handSetPosition");
        lua_pushlightuserdata(L, &api);
        lua_pushcclosure(L, &handGetWorldPoint, 1);
        lua_setfield(L, -2, "handGetWorldPoint");
        lua_pop(L, 1);
        state.getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(object));
    }
    // The method is fetched into a local once per chunk, so table lookups stay out of the million
    // calls. Compiling the chunk is part of each run, but happens once per CALLS calls.
    void run(const char* call) {
        const std::string chunk = "local f = gamelua." + std::string(call) + " for i = 1, " +
                                  std::to_string(CALLS) + " do f('box', i, 2) end";
        state.doBuffer(chunk.data(), chunk.size(), "bench", nullptr);
    }
    // `object` is constructed from the address of `state`, so `state` must be declared first,
    // which also destroys it last. The closures keep a bare pointer to `api`, so a Fixture must
    // not be moved or copied.
    lua::LuaState state;
    lua::LuaObject object{&state};
    Api api;
};

void run(benchmark::State& bench, const char* call) {
    Fixture fixture;
    for (auto _ : bench)
        fixture.run(call);
    // Ten iterations count as 10,000,000 items, which makes the reported rate calls per second.
    bench.SetItemsProcessed(bench.iterations() * CALLS);
}

void BM_TypedMethod(benchmark::State& bench) {
    run(bench, "setPosition");
}
void BM_HandWrittenTyped(benchmark::State& bench) {
    run(bench, "handSetPosition");
}
void BM_RawMethod(benchmark::State& bench) {
    run(bench, "getWorldPoint");
}
void BM_HandWrittenRaw(benchmark::State& bench) {
    run(bench, "handGetWorldPoint");
}

BENCHMARK(BM_TypedMethod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenTyped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMethod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenRaw)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
