#include "net/HttpRequest.h"
#include "net/HttpTaskQueue.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int REQUESTS = 1000;

// A keep-alive server on loopback with one small answer, alive for the whole run.
class Server {
public:
    Server() {
        m_server.set_keep_alive_max_count(1000000);
        m_server.set_tcp_nodelay(true);
        m_server.Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        // Idle pooled connections go first, so the server's workers are not left waiting on them.
        net::HttpTaskQueue::applicationWillResignActive();
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/small"; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

Server& server() {
    static Server instance;
    return instance;
}

void BM_HttpRequestGets(benchmark::State& state) {
    const std::string url = server().url();
    net::HttpRequest request;
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i)
            benchmark::DoNotOptimize(request.get(url).status);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void BM_PlainCurlGets(benchmark::State& state) {
    const std::string url = server().url();
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i) {
            body.clear();
            benchmark::DoNotOptimize(curl_easy_perform(easy));
        }
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

BENCHMARK(BM_HttpRequestGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
