/*
 * Measures what one log call costs the thread that makes it, for a listener that only counts and
 * for the server logger with uploads going to a loopback server. Both receive the same prebuilt
 * record 1000000 times, so making the record is not timed. The number of uploads and the enabled
 * state are reported as counters, to show whether the logger was really sending.
 */
#include "lang/Log.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServerLogger.h"

#include "kestra/net/TestServer.h"
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

namespace {

constexpr int RECORDS = 1000000;

// Takes every log upload on loopback.
class Server {
public:
    Server() {
        // The pattern matches any path. The handler runs on a server thread while the benchmark
        // thread reads the count, hence the atomic.
        m_server.server().Post(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++uploads;
            response.set_content("{}", "application/json");
        });
        m_server.start();
    }
    std::string base() const { return m_server.url(""); }

    std::atomic<long> uploads{0};

private:
    net::test::TestServer m_server;
};

class BenchIdentity : public nbx::IdentitySessionBase {
public:
    explicit BenchIdentity(std::string base) : m_base(std::move(base)) {}
    std::vector<std::string> getHeaders() const override {
        return {"X-Access-Token: token", "Veltra-Sgs: seg"};
    }
    std::string getAccessToken() const override { return "token"; }
    std::vector<std::string> getAppParameters() const override { return {m_base, "APP"}; }

private:
    std::string m_base;
};

lang::log::Record makeRecord() {
    return {1767000000000, __FILE__, "bench", __LINE__, lang::log::INFO, "level finished in 12.5 s", "Lua"};
}

// What a listener costs that does nothing but count.
class CountingListener : public lang::log::Listener {
public:
    void onLog(const lang::log::Record&) override { ++count; }
    std::atomic<long> count{0};
};

void BM_CountingListener(benchmark::State& state) {
    CountingListener listener;
    const auto record = makeRecord();
    for (auto _ : state)
        listener.onLog(record);
    benchmark::DoNotOptimize(listener.count.load());
}
BENCHMARK(BM_CountingListener)->Iterations(RECORDS);

// The logger with uploading enabled: every tenth record hands a batch to the uploading worker.
void BM_ServerLoggerOnLog(benchmark::State& state) {
    Server server;
    BenchIdentity identity(server.base());
    auto& logger = nbx::ServerLogger::getInstance();
    logger.configure(&identity, "DEBUG");
    const auto record = makeRecord();
    for (auto _ : state)
        logger.onLog(record);
    // Read right after the loop, so batches still on their way are not counted.
    state.counters["uploads"] = static_cast<double>(server.uploads.load());
    state.counters["enabled"] = logger.isEnabled();
    // The logger was given a pointer to the local identity, so it is disabled before that goes out
    // of scope.
    logger.disable();
}
BENCHMARK(BM_ServerLoggerOnLog)->Iterations(RECORDS);

} // namespace

BENCHMARK_MAIN();
