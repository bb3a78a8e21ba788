/*
 * Measures the conversion of event records into a protobuf EventLog and the compression of that
 * log, apart and together. The path runs from pendingEvents, a fixed list made once, through
 * buildLog, which converts the whole list anew on each call, to builtLog, which keeps one result.
 * The two compression benchmarks read builtLog and so work on equal input, while the conversion
 * and pipeline benchmarks call buildLog in every iteration.
 */
#include "veltra/analytics/EventDispatcher.h"
#include "veltra/analytics/Messages.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

// 1,000 events as the pipeline builds and compresses them: toEvent, then the gzip form of their log,
// against protobuf's own SerializeToString and zlib's compress2 at level 9 on the same log.

namespace {

const std::vector<lang::analytics::EventRecord>& pendingEvents() {
    static const std::vector<lang::analytics::EventRecord> events = [] {
        std::vector<lang::analytics::EventRecord> out;
        for (int i = 0; i < 1000; ++i) {
            // Appended rather than concatenated: g++ 12 at -O3 warns falsely on "text" + string.
            std::string name = "level_", world = "w";
            name += std::to_string(i % 12);
            world += std::to_string(i % 5);
            // The values cycle with different periods, so neighbouring events differ while names
            // and worlds recur. Event 13, for example, is level_1 with score 481, stars 1 and
            // world w3.
            out.push_back({1462099512007 + i * 1375, name,
                           {{"score", std::to_string(i * 37 % 5000)}, {"stars", std::to_string(i % 4)},
                            {"world", world}}});
        }
        return out;
    }();
    return events;
}

nbx::analytics::EventLog buildLog() {
    nbx::analytics::EventLog log;
    log.set_accesstoken("access-token-0123456789abcdef");
    for (const auto& pending : pendingEvents())
        *log.add_events() = nbx::analytics::toEvent(pending, 0);
    return log;
}

const nbx::analytics::EventLog& builtLog() {
    static const nbx::analytics::EventLog log = buildLog();
    return log;
}

void BM_ToEvent1000(benchmark::State& state) {
    for (auto _ : state) {
        nbx::analytics::EventLog log = buildLog();
        benchmark::DoNotOptimize(log);
    }
}
BENCHMARK(BM_ToEvent1000)->Unit(benchmark::kMillisecond);

void BM_OurGzipForm(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        const std::string gzip = nbx::analytics::EventDispatcher::serializeGzip(builtLog());
        size = gzip.size();
        benchmark::DoNotOptimize(gzip.data());
    }
    // The size of the last result, shown beside the time so that the two compressed forms can be
    // compared in length as well.
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_OurGzipForm)->Unit(benchmark::kMillisecond);

void BM_SerializeToStringCompress2(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        std::string plain;
        builtLog().SerializeToString(&plain);
        // The worst-case size for this input. compress2 takes length as the room available and
        // overwrites it with the bytes written, so it is length, not out.size(), that gives the
        // result.
        uLongf length = compressBound(plain.size());
        std::string out(length, '\0');
        // Writes the zlib format, whose header and checksum are shorter than those of gzip, so the
        // two byte counts differ a little even for equal compressed data.
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
                  plain.size(), 9);
        size = length;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SerializeToStringCompress2)->Unit(benchmark::kMillisecond);

void BM_PipelineToEventAndGzip(benchmark::State& state) {
    for (auto _ : state) {
        // buildLog and not builtLog, so the conversion is paid again in each iteration.
        const std::string gzip = nbx::analytics::EventDispatcher::serializeGzip(buildLog());
        benchmark::DoNotOptimize(gzip.data());
    }
}
BENCHMARK(BM_PipelineToEventAndGzip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
