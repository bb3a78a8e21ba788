#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Tokens.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCalls = 1000000;

// A logged-in identity whose bundle never expires: every call takes the no-login path.
class FreshIdentity : public nbx::IdentityBase {
public:
    FreshIdentity() { setTokens(nbx::Tokens(std::string(64, 'a'), std::string(64, 'r'), 0, "3, 17")); }
    std::vector<std::string> getAppParameters() const override { return {}; }
    void login() override {}
};

// What a service asks before every request: a valid token, then the header lines.
void BM_ValidTokenAndHeaders(benchmark::State& state) {
    FreshIdentity identity;
    for (auto _ : state) {
        benchmark::DoNotOptimize(identity.getValidAccessToken());
        benchmark::DoNotOptimize(identity.getHeaders());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidTokenAndHeaders)->Iterations(kCalls);

// The least that answer could cost: two strings copied under a plain mutex.
void BM_TwoStringsUnderMutex(benchmark::State& state) {
    std::mutex mutex;
    const std::string token(64, 'a');
    const std::string segments = "3, 17";
    for (auto _ : state) {
        std::string a, b;
        {
            std::lock_guard lock(mutex);
            a = token;
            b = segments;
        }
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoStringsUnderMutex)->Iterations(kCalls);

// The frame's question while a worker keeps replacing the bundle, against the same question asked
// under the identity lock.
template <bool Locked> void BM_LoggedInWhileTokensChange(benchmark::State& state) {
    FreshIdentity identity;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const nbx::Tokens bundle(std::string(64, 'b'), std::string(64, 'r'), 0, "");
        while (!stop.load(std::memory_order_relaxed))
            identity.setTokens(bundle);
    });
    for (auto _ : state) {
        if constexpr (Locked)
            benchmark::DoNotOptimize(!identity.getStoredAccessToken().empty());
        else
            benchmark::DoNotOptimize(identity.isLoggedIn());
    }
    stop = true;
    writer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggedInWhileTokensChange<false>)->Name("BM_IsLoggedInWhileSetTokens")->Iterations(kCalls);
BENCHMARK(BM_LoggedInWhileTokensChange<true>)->Name("BM_LockedReadWhileSetTokens")->Iterations(kCalls);

} // namespace

BENCHMARK_MAIN();
