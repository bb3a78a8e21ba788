#include "lang/Analytics.h"
#include "veltra/analytics/SessionManager.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

// 10^6 events logged through the engine's analytics into the session manager's queue, against the
// same records pushed into a std::deque under a std::mutex. No sender runs: logging never waits on it.

namespace {

const std::map<std::string, std::string> PARAMS{{"level", "3"}, {"score", "1200"}};

// Puts records on the queue the way the session manager's listener does, without a dispatcher.
struct QueueOnly {
    nbx::analytics::EventQueue queue{30};
    nbx::analytics::AnalyticsLogListener listener{nullptr, &queue};
};

void BM_LogEventIntoTheQueue(benchmark::State& state) {
    QueueOnly target;
    lang::analytics::addListener(&target.listener);
    for (auto _ : state)
        for (int i = 0; i < 1000000; ++i)
            lang::analytics::logEvent("level_end", PARAMS);
    lang::analytics::removeListener(&target.listener);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_LogEventIntoTheQueue)->Unit(benchmark::kMillisecond);

void BM_DequeUnderMutex(benchmark::State& state) {
    std::deque<lang::analytics::EventRecord> events;
    std::mutex mutex;
    int64_t time = 0;
    for (auto _ : state)
        for (int i = 0; i < 1000000; ++i) {
            lang::analytics::EventRecord record{++time, "level_end", PARAMS};
            std::lock_guard lock(mutex);
            if (events.size() >= 1000) events.pop_front();
            events.push_back(std::move(record));
        }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_DequeUnderMutex)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
