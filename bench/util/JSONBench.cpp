/*
 * Times three JSON libraries in two directions, text to tree and tree to text, on one shared
 * document that is generated on first use. The parse runs build a new tree in every iteration,
 * while the write runs parse once before the loop and time only the writing. Both directions count
 * the bytes of the source text, so the rates stay comparable even where a library's output differs
 * in length.
 */
#include "util/JSON.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

// One document of about 1 MB, like a level or sprite-sheet file: objects of numbers, strings and
// small arrays. Each library parses and writes the same text.

namespace {

const std::string& document() {
    static const std::string text = [] {
        std::string out = "{\"frames\":[";
        // The size is checked before each record, so the text passes 1,048,576 bytes by less than
        // one record plus the closing part.
        for (int i = 0; out.size() < (1 << 20); ++i) {
            // The comma goes before each record but the first, since JSON allows none after the
            // last.
            if (i) out += ',';
            // Record 1001 gets x 3003 % 2048 = 955, y 7007 % 2048 = 863, scale 0.625000 and pivot
            // [0.250000,2]. The tag "b\n" holds a backslash escape in the text, so parsers have to
            // decode it and writers to encode it again.
            out += "{\"name\":\"sprite_" + std::to_string(i) +
                   ".png\",\"x\":" + std::to_string(i * 3 % 2048) + ",\"y\":" + std::to_string(i * 7 % 2048) +
                   ",\"scale\":" + std::to_string(0.5 + i % 10 * 0.125) +
                   ",\"rotated\":" + (i % 2 ? "true" : "false") +
                   ",\"tags\":[\"a\",\"b\\n\",\"c\"],\"pivot\":[" + std::to_string(i % 5 * 0.25) + "," +
                   std::to_string(i % 3) + "]}";
        }
        out += "],\"meta\":{\"app\":\"bench\",\"version\":1}}";
        return out;
    }();
    return text;
}

void BM_JSONParse_Kestra(benchmark::State& state) {
    for (auto _ : state) {
        // The tree is destroyed at the end of each iteration, so its release is timed too, as in
        // the other two parse runs.
        util::JSON value = util::JSON::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JSONParse_Kestra);

void BM_JSONParse_RapidJSON(benchmark::State& state) {
    for (auto _ : state) {
        // A new document per iteration starts with an empty allocator, so no memory is reused from
        // the last parse.
        rapidjson::Document value;
        value.Parse(document().c_str(), document().size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JSONParse_RapidJSON);

void BM_JSONParse_Nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JSONParse_Nlohmann);

void BM_JSONWrite_Kestra(benchmark::State& state) {
    const util::JSON value = util::JSON::parse(document());
    for (auto _ : state) {
        std::string text = value.toString(false);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JSONWrite_Kestra);

void BM_JSONWrite_RapidJSON(benchmark::State& state) {
    rapidjson::Document value;
    value.Parse(document().c_str(), document().size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        // The copy makes this run end with a std::string of its own, as the other two write runs
        // do.
        std::string text(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JSONWrite_RapidJSON);

void BM_JSONWrite_Nlohmann(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document());
    for (auto _ : state) {
        std::string text = value.dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JSONWrite_Nlohmann);

} // namespace
BENCHMARK_MAIN();
