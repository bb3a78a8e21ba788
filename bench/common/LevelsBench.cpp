/*
 * Measures JSON export and import of a Lua level table through the game's own converter and
 * through a hand-written walk between the Lua stack and RapidJSON. One shared Level builds the
 * table by script and exports it once; that text feeds both import benchmarks and the level file,
 * and its size is the byte count behind the reported rates. The benchmarks share one Lua state, so
 * each pass has to leave the stack as it found it.
 */
#include "BenchGameLua.h"
#include "gamelua/Levels.h"
#include "gamelua/TablesJson.h"
#include "kestra/io/ZipWriter.h"
#include "lua/StackGuard.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <string>

// A level table of 5,000 objects (and 500 joints) exported to JSON and imported back, ours against the
// same tables walked into and out of RapidJSON; and the load of that level from its packed file.
namespace {

// Mixes the shapes a converter meets: string-keyed maps, nested objects, short lists, booleans and
// fractions. Joint i ties block i to block i + 1, so the last one, 500, refers to block 501, which
// exists among the 5,000.
const char* const LEVEL = R"(
    local world, joints = {}, {}
    for i = 1, 5000 do
        world['block' .. i] = {name = 'block' .. i, x = i * 0.37, y = -i / 7, angle = i % 7 * 0.1,
                               scaleX = 0.5, definition = 'wood_box', z_order = i % 5,
                               overrides = {strength = 100 + i, destroyable = i % 2 == 0},
                               color = {255, 128, 0, 255}}
    end
    for i = 1, 500 do
        joints['joint' .. i] = {name = 'joint' .. i, end1 = 'block' .. i, end2 = 'block' .. (i + 1),
                                x1 = 0, y1 = 0.5, type = 'weld'}
    end
    benchLevel = {world = world, joints = joints, theme = 'forest', physicsToWorld = 20,
                  themeLayerTags = {'a', 'b'}}
)";

struct Level {
    Level() {
        bench.run(LEVEL);
        // gamelua.objects must exist already, since the chunk only assigns a field of it.
        bench.run("function gamelua.loadParticles() end gamelua.deadBlocks = {} gamelua.objects.world = {}");
        lua_State* L = bench.state->getState();
        lua::StackGuard guard(L);
        lua_getglobal(L, "benchLevel");
        table = bench.state->toTable(-1);
        text = bench.game->tablesJson->exportLuaTableAsJSON(table);
        // 5,000 objects of only 20 bytes would reach 100,000, so a shorter text means the export
        // failed and the figures would be worthless.
        if (text.size() < 100000) std::abort();
    }
    // Declared first so that it is destroyed last: `table` refers into its Lua state.
    BenchGameLua bench;
    lua::LuaTable table;
    std::string text;
};

Level& level() {
    static Level l;
    return l;
}

// The alternative: the table walked with the Lua API into RapidJSON values.
void toRapid(lua_State* L, int index, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) {
    // The first converted entry decides between array and object. A table must not mix key kinds:
    // lua_tolstring below would turn a numeric key into a string in place, which confuses
    // lua_next.
    bool array = false, decided = false;
    // A nil key starts the traversal. `index` must be absolute, because the pushes here would
    // shift a relative one.
    lua_pushnil(L);
    while (lua_next(L, index)) {
        rapidjson::Value value;
        switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            // The text is copied into the document's allocator, so the value does not depend on
            // Lua keeping the string.
            value.SetString(s, rapidjson::SizeType(n), a);
            break;
        }
        case LUA_TNUMBER:
            value.SetDouble(lua_tonumber(L, -1));
            break;
        case LUA_TBOOLEAN:
            value.SetBool(lua_toboolean(L, -1) != 0);
            break;
        case LUA_TTABLE:
            // The nested table is on top, so lua_gettop is its absolute index; the call leaves the
            // stack level unchanged.
            toRapid(L, lua_gettop(L), value, a);
            break;
        default:
            // Functions and other values without a JSON form are dropped before they can decide
            // the container kind. The key stays for the next lua_next.
            lua_pop(L, 1);
            continue;
        }
        if (!decided) {
            array = lua_type(L, -2) != LUA_TSTRING;
            array ? out.SetArray() : out.SetObject();
            decided = true;
        }
        if (array) {
            out.PushBack(value, a);
        } else {
            size_t n = 0;
            const char* k = lua_tolstring(L, -2, &n);
            out.AddMember(rapidjson::Value(k, rapidjson::SizeType(n), a), value, a);
        }
        // Drop the value only: lua_next needs the key to continue.
        lua_pop(L, 1);
    }
    // An empty table gives no hint of its kind and becomes {}, even if it was meant as a list.
    if (!decided) out.SetObject();
}

// And RapidJSON values stored into a new table at the top of the stack.
void fromRapid(lua_State* L, const rapidjson::Value& value) {
    // Every case leaves exactly one value on the stack, which is what the callers' -3 and -2
    // offsets count on.
    switch (value.GetType()) {
    case rapidjson::kObjectType:
        lua_createtable(L, 0, int(value.MemberCount()));
        for (const auto& member : value.GetObject()) {
            lua_pushlstring(L, member.name.GetString(), member.name.GetStringLength());
            fromRapid(L, member.value);
            lua_rawset(L, -3);
        }
        break;
    case rapidjson::kArrayType: {
        lua_createtable(L, int(value.Size()), 0);
        // Lua lists start at 1, so in [255, 128, 0, 255] the first 255 lands at index 1 and the
        // last at 4.
        int i = 1;
        for (const auto& element : value.GetArray()) {
            fromRapid(L, element);
            lua_rawseti(L, -2, i++);
        }
        break;
    }
    case rapidjson::kStringType:
        lua_pushlstring(L, value.GetString(), value.GetStringLength());
        break;
    case rapidjson::kNumberType:
        lua_pushnumber(L, value.GetDouble());
        break;
    case rapidjson::kTrueType:
    case rapidjson::kFalseType:
        lua_pushboolean(L, value.GetBool());
        break;
    default:
        // Storing nil leaves the key absent, so a null member vanishes from the table.
        lua_pushnil(L);
        break;
    }
}

void BM_ExportOurs(benchmark::State& s) {
    Level& l = level();
    for (auto _ : s)
        benchmark::DoNotOptimize(l.bench.game->tablesJson->exportLuaTableAsJSON(l.table));
    s.SetBytesProcessed(int64_t(s.iterations() * l.text.size()));
}
BENCHMARK(BM_ExportOurs)->Unit(benchmark::kMillisecond);

void BM_ExportRapidJSON(benchmark::State& s) {
    Level& l = level();
    lua_State* L = l.bench.state->getState();
    for (auto _ : s) {
        lua::StackGuard guard(L);
        // Not popped here: the guard restores the stack at the end of the pass, after toRapid has
        // walked the table.
        l.table.push();
        rapidjson::Document document;
        toRapid(L, lua_gettop(L), document, document.GetAllocator());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    s.SetBytesProcessed(int64_t(s.iterations() * l.text.size()));
}
BENCHMARK(BM_ExportRapidJSON)->Unit(benchmark::kMillisecond);

void BM_ImportOurs(benchmark::State& s) {
    Level& l = level();
    for (auto _ : s) {
        // A new target for each pass, so that no import merges into an earlier result.
        lua::LuaTable target(l.bench.state.get());
        benchmark::DoNotOptimize(l.bench.game->tablesJson->importJSONToLuaTable(l.text, target));
    }
    s.SetBytesProcessed(int64_t(s.iterations() * l.text.size()));
}
BENCHMARK(BM_ImportOurs)->Unit(benchmark::kMillisecond);

void BM_ImportRapidJSON(benchmark::State& s) {
    Level& l = level();
    lua_State* L = l.bench.state->getState();
    for (auto _ : s) {
        lua::StackGuard guard(L);
        rapidjson::Document document;
        document.Parse(l.text.data(), l.text.size());
        fromRapid(L, document);
        // The imported value is still on the stack here, so the pointer is valid; the guard then
        // drops it, leaving the table to the collector.
        benchmark::DoNotOptimize(lua_topointer(L, -1));
    }
    s.SetBytesProcessed(int64_t(s.iterations() * l.text.size()));
}
BENCHMARK(BM_ImportRapidJSON)->Unit(benchmark::kMillisecond);

// The whole load: teardown, decryption, unpacking and import, against the RapidJSON import above.
void BM_LoadLevel(benchmark::State& s) {
    Level& l = level();
    // Written before the loop, so encoding is not timed. loadLevel gets the path without ".json".
    // The rate counts the plain JSON bytes, not the size of the packed file.
    l.bench.data->writeEncoded("levels/big.json", l.text);
    for (auto _ : s)
        l.bench.run("gamelua.loadLevel('levels/big', '')");
    s.SetBytesProcessed(int64_t(s.iterations() * l.text.size()));
}
BENCHMARK(BM_LoadLevel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
