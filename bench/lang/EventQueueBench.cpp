/*
 * Times filling a queue of deferred calls and then running it, both inside each timed pass.
 */
#include "lang/event/EventProcessor.h"

#include <benchmark/benchmark.h>

// Posting and draining one million deferred calls.
static void BM_DeferredCalls_PostAndDrain(benchmark::State& state) {
    lang::event::EventProcessor processor("Bench", "Queue");
    const int64_t calls = state.range(0);
    int64_t counter = 0;
    for (auto _ : state) {
        // Odd calls pass -1 and even ones 0 as the last argument, so the two kinds alternate in
        // the queue.
        for (int64_t i = 0; i < calls; ++i)
            processor.enqueue(
                0, [&counter] { ++counter; }, (i & 1) ? -1.0f : 0.0f);
        processor.update(0.016f);
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_DeferredCalls_PostAndDrain)->Arg(1000000)->Unit(benchmark::kMillisecond);
