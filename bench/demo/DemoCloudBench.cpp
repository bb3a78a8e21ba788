// The demo as it ships (its cloud layer installed, no cloud address: it plays offline) against the same
// demo with every cloud service logged in, started and idle, talking to a fake backend in this process
// (the tests' own). Both play the bundle's first level from its start, the same frames on one headless
// context at 1024 x 768, one after the other in each of sixteen iterations (which goes first alternates). The cloud
// run is timed only once the login has completed, the services have started and their start-up requests
// have been answered. Reported per frame: the mean wall time (offline_ms, cloud_ms), the benchmark thread's
// CPU time (offline_cpu_ms, cloud_cpu_ms) and the whole process's CPU time, every thread's
// (offline_process_ms, cloud_process_ms); the median frame's wall and thread CPU time (*_median_ms,
// *_median_cpu_ms); the ratio of each; the median over the iterations of the ratio of the two runs' median
// frames (paired_median_ratio); and the requests the idle cloud sent while it was timed.

#include "DemoBenchSupport.h"
#include "demo/DemoCloudRoutes.h"
#include "cloud/Services.h"
#include "framework/BundleSettings.h"
#include "framework/Configuration.h"
#include "framework/Overlay.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/GameLuaConfig.h"
#include "gamelua/VeltraCloudManager.h"
#include "gamerservices/Configuration.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaTable.h"
#include "native/ServerTimeStamp.h"
#include "pf/AppSettings.h"
#include "pf/KeychainAccessController.h"
#include "playfab/Settings.h"

#include "orbisk/veltra/fakebackend/AdsService.h"
#include "orbisk/veltra/fakebackend/AssetService.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "orbisk/veltra/fakebackend/FileServer.h"
#include "orbisk/veltra/fakebackend/PlayFabService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using nbx::test::FakeBackend;
using nbx::test::Reply;
using nbx::test::Seen;

const int FRAMES = [] {
    const char* frames = std::getenv("KESTRA_BENCH_DEMO_FRAMES");
    return frames && std::atoi(frames) > 0 ? std::atoi(frames) : 600;
}();
// A hair over the world's 1/30 s step, so that every frame runs exactly one step.
constexpr float FRAME = 1.0f / 30 * 1.0001f;
using demo_test::CLIENT_ID;

// The built demo bundle copied to a folder of its own; each run gets fresh app data and cache folders.
class DemoFolders {
public:
    DemoFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-demo-cloud-bench-XXXXXX").string();
        m_root = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::copy(KESTRA_DEMO_BUNDLE, m_root + "bundle", std::filesystem::copy_options::recursive);
        io::setBundleRoot(m_root + "bundle/");
    }
    ~DemoFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    void freshRun() {
        const std::string run = m_root + "run" + std::to_string(++m_runs) + "/";
        std::filesystem::create_directories(run + "appdata");
        io::setAppDataRoot(run + "appdata/");
        io::setCacheRoot(run + "cache/");
    }

private:
    std::string m_root;
    int m_runs = 0;
};

// The routes the demo's cloud side calls at its start, as the cloud runs of the tests serve them.
struct CloudBackend {
    explicit CloudBackend(const std::string& secret) {
        demo_test::serveDemoCloudStart(backend, secret);
        backend.endpoint("GET", demo_test::CHANNEL_CONTENT, FakeBackend::Access::Token, [](const Seen&) {
            return Reply{200, R"({"content": [{"id": "v1", "title": "Demo", "contentUrl": "/v1.mp4"}]})"};
        });
    }
    ~CloudBackend() {
        files.release();
        backend.stop();
    }

    FakeBackend backend;
    nbx::test::PlayFabService playFab{backend, playfab::settings().developmentTitleId};
    // The ads service's start-up calls; no placement has an ad, so the shelf has no catalog to show.
    nbx::test::AdsService ads{backend};
    // An asset service that lists nothing: there is no content pack to fetch.
    nbx::test::FileServer files;
    nbx::test::AssetService assets{backend, files, CLIENT_ID};
};

// A field of the scripts' table of that name, false when either is missing.
bool scriptFlag(gamelua::GameLua& game, const char* table, const char* field) {
    if (game.getType(table) != LUA_TTABLE) return false;
    const lua::LuaTable values = game.getTable(table);
    return values.getType(field) == LUA_TBOOLEAN && values.get<bool>(field);
}

// The demo's cloud side has logged in, started its services and heard the answers of their first calls.
bool cloudStarted(gamelua::GameLua& game, const FakeBackend& backend) {
    return scriptFlag(game, "cloud", "analyticsStarted") && scriptFlag(game, "channel", "available") &&
           !backend.seen("POST", "/Client/UpdateUserTitleDisplayName").empty() &&
           !backend.seen("GET", demo_test::CHANNEL_CONTENT).empty();
}

// A frame as the program's shell runs it: queued events, the game, overlays and the frame's listeners
// (the cloud manager among them), ending with the driver's work done.
void frame(gamelua::GameApp& app, gr::Context* context, float dt) {
    context->setTime(context->getTime() + dt);
    lang::event::EventProcessor::updateDefault(dt);
    app.update(context, dt);
    framework::Overlay::updateAll(dt);
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_UPDATE, dt, context);
    gr::gles2::gl().Finish();
}

// The game made and made active as the shell does after its launch hook.
std::unique_ptr<gamelua::GameApp> startGame(gr::Context* context) {
    gamerservices::Configuration::forget();
    framework::Configuration configuration;
    gamelua::GameApp::configure(configuration, nullptr);
    std::unique_ptr<gamelua::GameApp> app(static_cast<gamelua::GameApp*>(gamelua::GameAppFactory(nullptr, context)));
    app->start();
    auto* events = lang::event::EventProcessor::getDefault();
    app->activate(true);
    events->fire(framework::App::EVENT_ACTIVATE, true);
    app->activateAudio(true);
    events->fire(framework::App::EVENT_ACTIVATE_AUDIO, true);
    return app;
}

// Each timed frame's wall and thread CPU time, for medians, which a load peak on the machine moves far
// less than the means.
struct FrameTimes {
    std::vector<double> wallMs, cpuMs;
    // The median wall time of each run's frames, in run order.
    std::vector<double> runMedianMs;

    // Of an even count, the mean of the two middle values.
    static double median(std::vector<double> values) {
        if (values.empty()) return 0;
        const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        if (values.size() % 2) return *middle;
        return (*middle + *std::max_element(values.begin(), middle)) / 2;
    }
};

// The timed frames, a function of their own for each side (not folded into one) so that a profiler tells
// them apart.
template <bool withCloud>
[[gnu::noinline]] void timedFrames(gamelua::GameApp& app, gr::Context* context, FrameTimes& times) {
    for (int i = 0; i < FRAMES; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = demo_bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        frame(app, context, FRAME);
        times.cpuMs.push_back(demo_bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
        times.wallMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
}

// The frames before the timing; false when the cloud did not start within three minutes (a profiler slows
// the login down a lot).
bool prepare(gamelua::GameApp& app, gr::Context* context, const FakeBackend* backend) {
    frame(app, context, FRAME);
    if (!backend) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!cloudStarted(*app.gameLua, *backend)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frame(app, context, FRAME);
    }
    // Idle: nothing more asked for over a second and a hundred frames.
    size_t requests = backend->seen().size();
    auto quietSince = std::chrono::steady_clock::now();
    for (int quietFrames = 0; quietFrames < 100 || std::chrono::steady_clock::now() - quietSince <
                                                       std::chrono::seconds(1);) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frame(app, context, FRAME);
        const size_t now = backend->seen().size();
        ++quietFrames;
        if (now != requests) {
            requests = now;
            quietFrames = 0;
            quietSince = std::chrono::steady_clock::now();
        }
    }
    return true;
}

// One run of the demo, offline or against the backend; false when the cloud did not start.
bool run(demo_bench::Screen& screen, DemoFolders& folders, CloudBackend* cloud, demo_bench::FrameClock& clock,
         FrameTimes& times, double& requests) {
    folders.freshRun();
    gamelua::setCloudDomain(cloud ? cloud->backend.base() : "");
    playfab::Settings addresses;
    if (cloud) addresses.baseUrl = cloud->backend.base();
    playfab::setSettings(addresses);
    std::unique_ptr<gamelua::GameApp> app = startGame(screen.context.ptr());
    if (!prepare(*app, screen.context.ptr(), cloud ? &cloud->backend : nullptr)) return false;
    // Both from the level's start; effects load and buffers grow outside the timing.
    app->gameLua->callFunction("startLevel", 1);
    frame(*app, screen.context.ptr(), 0);
    const size_t before = cloud ? cloud->backend.seen().size() : 0;
    clock.start();
    if (cloud)
        timedFrames<true>(*app, screen.context.ptr(), times);
    else
        timedFrames<false>(*app, screen.context.ptr(), times);
    clock.stop(FRAMES);
    times.runMedianMs.push_back(
        FrameTimes::median(std::vector<double>(times.wallMs.end() - FRAMES, times.wallMs.end())));
    if (cloud) requests += double(cloud->backend.seen().size() - before);
    // The last frame of each, for a look at it.
    screen.context->capture(cloud ? "DemoCloudBench-cloud.png" : "DemoCloudBench-offline.png");
    app.reset();
    ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
    // What the services left to be deleted on the main thread goes before the next run.
    lang::event::EventProcessor::updateDefault(0);
    return true;
}

void BM_DemoCloudIdleAgainstOffline(benchmark::State& state) {
    DemoFolders folders;
    const gamelua::KeySettings keys = gamelua::KeySettings::readFromBundle();
    keys.install();
    // The shell's launch: the application's identity for the platform's stores, then the program's hook.
    const framework::BundleSettings settings = framework::BundleSettings::fromBundle();
    pf::KeychainAccessController::setBundleIdentifier(settings.text("identifier"));
    pf::AppSettings::configure(settings.text("identifier"), settings.text("version"));
    cloud::installServices(settings);
    CloudBackend cloud(keys.clientSecret);
    demo_bench::Screen screen;
    demo_bench::FrameClock offline, online;
    FrameTimes offlineFrames, onlineFrames;
    double requests = 0;
    bool cloudFirst = false;
    for (auto _ : state) {
        for (const bool withCloud : {cloudFirst, !cloudFirst})
            if (!run(screen, folders, withCloud ? &cloud : nullptr, withCloud ? online : offline,
                     withCloud ? onlineFrames : offlineFrames, requests)) {
                state.SkipWithError("the cloud services did not start within three minutes");
                return;
            }
        cloudFirst = !cloudFirst;
    }
    state.counters["offline_ms"] = offline.frameMs();
    state.counters["cloud_ms"] = online.frameMs();
    state.counters["ratio"] = online.frameMs() / offline.frameMs();
    state.counters["offline_cpu_ms"] = offline.threadCpuMs();
    state.counters["cloud_cpu_ms"] = online.threadCpuMs();
    state.counters["cpu_ratio"] = online.threadCpuMs() / offline.threadCpuMs();
    state.counters["offline_process_ms"] = offline.processCpuMs();
    state.counters["cloud_process_ms"] = online.processCpuMs();
    state.counters["process_ratio"] = online.processCpuMs() / offline.processCpuMs();
    const double offlineMedian = FrameTimes::median(offlineFrames.wallMs), cloudMedian = FrameTimes::median(onlineFrames.wallMs);
    state.counters["offline_median_ms"] = offlineMedian;
    state.counters["cloud_median_ms"] = cloudMedian;
    state.counters["median_ratio"] = cloudMedian / offlineMedian;
    const double offlineCpu = FrameTimes::median(offlineFrames.cpuMs), cloudCpu = FrameTimes::median(onlineFrames.cpuMs);
    state.counters["offline_median_cpu_ms"] = offlineCpu;
    state.counters["cloud_median_cpu_ms"] = cloudCpu;
    state.counters["median_cpu_ratio"] = cloudCpu / offlineCpu;
    // Each iteration's two runs follow each other closely, under much the same load of the machine: the
    // median of their ratios moves least with the load's drift.
    std::vector<double> paired;
    for (size_t i = 0; i < onlineFrames.runMedianMs.size() && i < offlineFrames.runMedianMs.size(); ++i)
        paired.push_back(onlineFrames.runMedianMs[i] / offlineFrames.runMedianMs[i]);
    state.counters["paired_median_ratio"] = FrameTimes::median(paired);
    state.counters["cloud_requests"] = requests / double(state.iterations());
}
// An even count, so that each side goes first as often; the load of a shared machine drifts meanwhile.
BENCHMARK(BM_DemoCloudIdleAgainstOffline)->Iterations(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
