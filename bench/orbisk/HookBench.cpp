/*
 * Queues 10000 counting callbacks per iteration on the default event processor and then drains
 * them with one update, once through postHook with an owner and once as plain events.
 */
#include "lang/event/EventProcessor.h"
#include "veltra/core/Hooks.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

constexpr int kCalls = 10000;

// Posting and draining callbacks of one owner, against the bare "RUN" events they travel as.
void BM_PostHookDrain(benchmark::State& state) {
    int owner = 0;
    int runs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i)
            nbx::postHook(&owner, [&runs] { ++runs; });
        lang::event::EventProcessor::updateDefault(0);
    }
    // The owner's address is the key and the callbacks refer to runs, so its hooks are removed
    // before both locals leave scope.
    nbx::removeHooks(&owner);
    benchmark::DoNotOptimize(runs);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PostHookDrain)->Unit(benchmark::kMicrosecond);

void BM_PlainRunDrain(benchmark::State& state) {
    auto* processor = lang::event::EventProcessor::getDefault();
    int runs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i)
            processor->enqueue(0, 0.0f, lang::event::RUN, std::function<void()>([&runs] { ++runs; }));
        processor->update(0);
    }
    benchmark::DoNotOptimize(runs);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PlainRunDrain)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
