/*
 * Measures 1000 ad fetches per iteration through an AdRequester against a loopback HTTP server,
 * then as many posts of a matching form through a plain net::HttpRequest. The server and the
 * Context with its registry folder and config are function-local statics, built on first use and
 * shared from then on. BenchIdentity links the two, since its app parameters carry the server's
 * base address into the config. Both benchmarks report items processed, so their rates can be
 * compared fetch for post.
 */
#include "LoopbackServer.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpRequest.h"
#include "util/RegistryAccessor.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/Config.h"
#include "veltra/core/Body.h"
#include "veltra/core/IdentitySessionBase.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

// Bounds the inner loops and also scales SetItemsProcessed, so the reported rate stays per request
// if this changes.
constexpr int FETCHES = 1000;

const char* const AD_REPLY =
    R"({"type":"ad","adType":"interstitial","contentType":"image","adId":"a-1","linkId":"l-1",)"
    R"("link":"https://example.com/landing","nextAvailableSeconds":60,"priority":3,"width":320,"height":480,)"
    R"("trackingLinks":{"impression":["https://t.example.com/i?x=1"],"click":[]},"content":"https://cdn/1.png"})";

// The ad and the tracked-apps list.
bench::LoopbackServer& server() {
    static bench::LoopbackServer instance([](httplib::Server& routes) {
        routes.Post("/ads/1.0/ad", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(AD_REPLY, "application/json");
        });
        routes.Post("/ads/1.0/gameList", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"gameCount":0,"ttl":1})", "application/json");
        });
    });
    return instance;
}

class BenchIdentity : public nbx::IdentitySessionBase {
public:
    // BM_EngineRequestPosts adds the same two headers by hand; a change here has to be repeated
    // there to keep the requests alike.
    std::vector<std::string> getHeaders() const override { return {"X-Access-Token: token", "Veltra-Sgs: seg"}; }
    std::string getAccessToken() const override { return "token"; }
    std::vector<std::string> getAppParameters() const override { return {server().base(), "APP"}; }
};

// An ad context over a registry in a folder of its own.
struct Context {
    Context() {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("kestra-ads-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        io::setAppDataRoot(folder.string() + "/");
        util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x42));
        // Made last, once the app data root and the registry key are set, so that any registry
        // access from here on finds both in place.
        config = std::make_unique<nbx::ads::Config>(std::make_shared<BenchIdentity>());
    }
    ~Context() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::unique_ptr<nbx::ads::Config> config;
};

Context& context() {
    static Context instance;
    return instance;
}

void BM_AdRequesterFetches(benchmark::State& state) {
    // The requester gets a bare pointer to the config. The Context is static and so outlives this
    // local requester.
    lang::Ptr<nbx::ads::AdRequester> requester(new nbx::ads::AdRequester("menu", context().config.get()));
    for (auto _ : state)
        for (int i = 0; i < FETCHES; ++i) {
            requester->fetch(320, 480, false, false);
            // The two state events of each fetch, as the frame would take them.
            lang::event::EventProcessor::updateDefault(0);
        }
    // Looks once, outside the timed loop, at the state the last fetch left behind.
    if (requester->getState() != nbx::ads::AdRequester::LOADED) state.SkipWithError("the fetch failed");
    state.SetItemsProcessed(state.iterations() * FETCHES);
}

// The same form body posted with the engine request alone: what the requester stands on.
void BM_EngineRequestPosts(benchmark::State& state) {
    // The config supplies the common fields; the three added below use the same name and size as
    // the fetch in BM_AdRequesterFetches.
    nbx::Parameters form = context().config->getParameters("menu");
    form.push_back({"ctx", "menu"});
    form.push_back({"vw", "320"});
    form.push_back({"vh", "480"});
    // Encoded once before the loop, so the timing covers the posts and not the building of the
    // form.
    const std::string body = nbx::FormDataBody(form).getContent();
    const std::string url = server().base() + "/ads/1.0/ad";
    net::HttpRequest request;
    request.addHeader("Content-type: application/x-www-form-urlencoded");
    request.addHeader("X-Access-Token: token");
    request.addHeader("Veltra-Sgs: seg");
    for (auto _ : state)
        for (int i = 0; i < FETCHES; ++i) benchmark::DoNotOptimize(request.post(url, body).status);
    state.SetItemsProcessed(state.iterations() * FETCHES);
}

// Wall-clock time, because the CPU time of this thread would leave out the waiting for the
// server's replies.
BENCHMARK(BM_AdRequesterFetches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRequestPosts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
