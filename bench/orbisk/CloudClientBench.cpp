#include "net/HttpRequest.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceRequest.h"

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
        m_server.Get("/configuration/1.0/sessions/my",
                     [](const httplib::Request&, httplib::Response& response) {
                         response.set_content("{\"ok\":true}", "application/json");
                     });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        m_server.stop();
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

Server& server() {
    static Server instance;
    return instance;
}

class BenchIdentity : public nbx::IdentitySessionBase {
public:
    std::vector<std::string> getHeaders() const override {
        return {"X-Access-Token: token", "Veltra-Sgs: seg"};
    }
    std::string getAccessToken() const override { return "token"; }
    std::vector<std::string> getAppParameters() const override { return {server().base(), "APP"}; }
};

void BM_HttpCloudClientGets(benchmark::State& state) {
    BenchIdentity identity;
    const nbx::ServiceRequest request("configuration", "1.0", "sessions/my");
    nbx::HttpCloudClient client;
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i)
            benchmark::DoNotOptimize(client.get(identity, request, nbx::HttpClient::GET_QUIET).status);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

// The engine request alone, with the same URL and header lines: what the cloud layers stand on.
void BM_EngineRequestGets(benchmark::State& state) {
    const std::string url = server().base() + "/configuration/1.0/sessions/my";
    net::HttpRequest request;
    request.addHeader("X-Access-Token: token");
    request.addHeader("Veltra-Sgs: seg");
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i)
            benchmark::DoNotOptimize(request.get(url).status);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The same URL and header lines on one reused easy handle. It offers the same encodings as the
// engine request: the server compresses its JSON answer for whoever asks, and that work dominates
// a small exchange on loopback.
void BM_PlainCurlGets(benchmark::State& state) {
    const std::string url = server().base() + "/configuration/1.0/sessions/my";
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "X-Access-Token: token");
    headers = curl_slist_append(headers, "Veltra-Sgs: seg");
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i) {
            body.clear();
            benchmark::DoNotOptimize(curl_easy_perform(easy));
        }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

BENCHMARK(BM_HttpCloudClientGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRequestGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
