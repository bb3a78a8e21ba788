/*
 * Compares the cost of building one short message with the project's formatter, with snprintf and
 * with fmt, each ending in a std::string made anew on every pass.
 */
#include "lang/Format.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>

// The same message through the three formatters: a string, an integer and a two-decimal number.

static void BM_Format_Kestra(benchmark::State& state) {
    const std::string path = "levels/world1/level07.json";
    for (auto _ : state) {
        std::string text =
            lang::Format("Failed to open {0} with errno {1} after {2,0.00} s", path, 2, 1.2345).format();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Format_Kestra);

static void BM_Format_Snprintf(benchmark::State& state) {
    const std::string path = "levels/world1/level07.json";
    for (auto _ : state) {
        char buffer[512];
        // The errno is passed as a double, and %g prints 2.0 as plain 2, so the text matches an
        // integer's.
        const int n = std::snprintf(buffer, sizeof buffer, "Failed to open %s with errno %g after %.2f s",
                                    path.c_str(), 2.0, 1.2345);
        // The returned length leaves out the terminator and is the true length here, since the
        // message is far shorter than 512 bytes.
        std::string text(buffer, static_cast<size_t>(n));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Format_Snprintf);

static void BM_Format_Fmt(benchmark::State& state) {
    const std::string path = "levels/world1/level07.json";
    for (auto _ : state) {
        std::string text = fmt::format("Failed to open {} with errno {} after {:.2f} s", path, 2, 1.2345);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Format_Fmt);

BENCHMARK_MAIN();
