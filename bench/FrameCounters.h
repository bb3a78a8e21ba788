#pragma once

#include "gr/Context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

namespace bench {

// Milliseconds per iteration of the timed loop, each iteration one frame.
inline void reportFrameTime(benchmark::State& state) {
    state.counters["frame_ms"] = benchmark::Counter(
        double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The frame time and the context's draw calls per frame since its statistics were cleared.
inline void reportFrames(benchmark::State& state, gr::Context& context) {
    reportFrameTime(state);
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["draw_calls"] = double(context.getStatistics().drawCalls) / frames;
}

} // namespace bench
