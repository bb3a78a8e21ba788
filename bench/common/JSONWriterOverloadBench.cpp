/*
 * Compares how fast two JSON writers turn the same document into text. A script builds a table,
 * the engine's exporter writes it out once, and both libraries parse that text into trees of their
 * own. Each benchmark then serialises its own tree over and over and reports the rate from the
 * size of its own output.
 */
#include "lua/JSONExporter.h"
#include "lua/LuaState.h"
#include "lua/LuaTable.h"
#include "native/JSONWriterOverload.h"
#include "util/JSON.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

// A script table of about 1 MB, like a save the scripts export: records of numbers (whole and
// fractional), strings and small lists. Both writers get the same values, compact, 6 digits where the
// library lets a precision be chosen.

namespace {

struct Data {
    util::JSON ours;
    nlohmann::json theirs;
};

const Data& data() {
    static const Data values = [] {
        lua::LuaState state;
        // The loop counts 110 bytes per record instead of measuring them: it ends after 9,533
        // records, the first count for which 110 * i reaches 1,048,576.
        const std::string script = R"(
            records = {}
            local size, i = 0, 0
            while size < 1048576 do
                i = i + 1
                records[i] = {name = "item_" .. i, count = i * 7 % 1000, ratio = i / 7,
                              owned = i % 2 == 0, tags = {"a", "b\t", "c"}, pos = {i * 0.25, i % 3}}
                size = size + 110
            end
            root = {records = records, meta = {version = "1.2.3", total = i}})";
        state.doBuffer(script.data(), script.size(), "bench", nullptr);
        lua::JSONExporter exporter;
        state.getGlobals()->getTable("root").accept(exporter);
        const std::string text = exporter.getText();
        // Both trees come from one text, and neither needs the Lua state, which dies when the
        // lambda returns.
        return Data{util::JSON::parse(text), nlohmann::json::parse(text)};
    }();
    return values;
}

void BM_JSONWriterOverload(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        game::JSONWriterOverload writer(false);
        writer.setPrecision(6);
        data().ours.accept(writer);
        const std::string text = writer.getString();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_JSONWriterOverload);

void BM_NlohmannDump(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        // dump() without arguments is compact but takes no precision, so its length may differ
        // from the other writer's.
        const std::string text = data().theirs.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDump);

} // namespace

BENCHMARK_MAIN();
