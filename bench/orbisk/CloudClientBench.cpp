/*
 * Times a small GET against an in-process loopback server at three depths: through the cloud
 * client with an identity and a service request, through the engine's request object, and through
 * a bare libcurl handle. All three share one server and ask for the same route with the same two
 * header lines. Each iteration sends 1000 requests one after another, and the reported item rate
 * is per request.
 */
#include "LoopbackServer.h"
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

// Built on first use and kept until exit, so the benchmarks share one port.
bench::LoopbackServer& server() {
    static bench::LoopbackServer instance([](httplib::Server& routes) {
        routes.Get("/configuration/1.0/sessions/my", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"ok\":true}", "application/json");
        });
    });
    return instance;
}

// Hands out constant credentials, so no login is timed. The first app parameter is the server's
// base address, which is known only once the server is bound.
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

// libcurl may deliver one body in several pieces, so they are appended. Returning anything other
// than size * count would make libcurl abort the transfer with a write error.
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
            // collect only appends, so the previous answer has to go first.
            body.clear();
            benchmark::DoNotOptimize(curl_easy_perform(easy));
        }
    // The handle still refers to the header list, so it is cleaned up before the list is freed.
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

// Wall time, because the CPU time of the calling thread would leave out the wait for the server's
// answer.
BENCHMARK(BM_HttpCloudClientGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRequestGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
