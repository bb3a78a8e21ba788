// 200 downloads of 1 KiB: through the scripts' native_startURLThread (a thread each, delivered in the
// frame) against the same GETs through net::HttpRequest one after another on one thread. Both report
// the peak thread count of the process while they run.

#include "BenchGameLua.h"
#include "gamelua/Downloads.h"
#include "net/HttpRequest.h"
// After the engine headers: the server brings in fcntl.h, whose LOCK_* macros they would meet.
#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int DOWNLOADS = 200;

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// Samples the process's thread count until stopped; the highest count seen.
class PeakThreads {
public:
    PeakThreads()
        : m_sampler([this] {
              while (!m_stop) {
                  const int now = threadCount();
                  if (now > m_peak) m_peak = now;
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    int stop() {
        m_stop = true;
        m_sampler.join();
        // The sampler itself does not count.
        return m_peak - 1;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    std::thread m_sampler;
};

// The server with 1 KiB bodies and a GameLua over fresh roots whose scripts count the deliveries.
struct World : BenchGameLua {
    World() {
        server.server().Get(R"(/kib/(\d+))", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(1024, 'k'), "text/plain");
        });
        server.start();
        run("received = 0 function gamelua.nativecallback_urlResponse(url, body) received = received + 1 "
            "end");
        for (int i = 0; i < DOWNLOADS; ++i)
            urls.push_back(server.url("/kib/" + std::to_string(i)));
    }
    ~World() {
        game.reset();
        gamelua::Downloads::awaitWorkers();
    }
    int received() { return state->getGlobals()->get<int>("received"); }

    net::test::TestServer server;
    std::vector<std::string> urls;
};

World& world() {
    static World* shared = new World;
    return *shared;
}

void BM_ScriptThreadPerDownload(benchmark::State& bench) {
    World& w = world();
    int peak = 0;
    for (auto _ : bench) {
        w.run("received = 0");
        PeakThreads threads;
        for (const std::string& url : w.urls)
            w.run("gamelua.native_startURLThread('" + url + "')");
        // Frames until every body has been delivered.
        while (w.received() < DOWNLOADS) {
            gamelua::Downloads::awaitWorkers();
            w.game->downloads->deliverUrlResponses();
        }
        for (const std::string& url : w.urls)
            w.run("gamelua.native_stopURLThread('" + url + "')");
        peak = std::max(peak, threads.stop());
    }
    bench.counters["peak_threads"] = peak;
}
BENCHMARK(BM_ScriptThreadPerDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpRequestOneThread(benchmark::State& bench) {
    World& w = world();
    int peak = 0;
    for (auto _ : bench) {
        PeakThreads threads;
        size_t bytes = 0;
        for (const std::string& url : w.urls)
            bytes += net::HttpRequest().get(url).body.size();
        benchmark::DoNotOptimize(bytes);
        peak = std::max(peak, threads.stop());
    }
    bench.counters["peak_threads"] = peak;
}
BENCHMARK(BM_HttpRequestOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
